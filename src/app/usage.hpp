#pragma once

#include <optional>

namespace tovanix::app {

enum class Program { Desktop, Headless };

// Answers --help and --version (the only options a person types) before anything
// else starts: the exit code when one was given, else nothing.
std::optional<int> answer_info_options(int argc, char** argv, Program program);

}  // namespace tovanix::app
