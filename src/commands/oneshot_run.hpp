#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "commands/agent_process.hpp"
#include "error/tovanix_error.hpp"
#include "process/line_reader.hpp"

namespace tovanix::commands {

struct OneshotLimits {
  // The whole run; a tool that never ends must not hold the command forever.
  std::chrono::milliseconds run{std::chrono::minutes(10)};
  // How long the pipes may stay open after the process has exited (a background child).
  std::chrono::milliseconds drain{std::chrono::seconds(5)};
};

// Ends a one-shot run from outside (the host quitting): once `signal` is readable, the
// run's process group is killed and the run fails with `reason`.
struct OneshotStop {
  const process::Canceller* signal = nullptr;
  std::string reason;
};

// Runs a command line to its end and returns its standard output (invalid UTF-8
// replaced). The prompt travels in TOVANIX_PROMPT; there is no system prompt.
error::Result<std::string> run_oneshot(std::string_view command_line,
                                       const std::filesystem::path& working_dir,
                                       std::string_view prompt,
                                       const std::optional<EnvPair>& api_key_env,
                                       const OneshotLimits& limits = {},
                                       const process::EnvPairs& extra_env = {},
                                       const OneshotStop& stop = {});

}  // namespace tovanix::commands
