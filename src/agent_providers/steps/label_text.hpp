#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace tovanix::agent_providers {

// Step labels go to every member of a project, so what an agent's tool call names is
// cut down before it becomes one: one line, a few dozen characters, nothing that looks
// like a secret (secret_masking.hpp), no control, zero-width or direction-changing
// characters and no terminal escape sequences. Nothing here ever passes a file's contents
// or a tool's output on; callers hand over only the names.

inline constexpr std::size_t kLabelPartMax = 80;  // characters of a command, path or pattern

// Where the run's paths are shown from: the project folder, then the home folder ("~").
struct LabelContext {
  std::filesystem::path project_dir;
  std::filesystem::path home;
};

// The first non-blank line of `raw`, without terminal escape sequences and zero-width
// characters, masked, with other control characters turned into blanks and runs of
// blanks into one, cut to `max` characters with "…"; a text of several lines ends in " …".
std::string short_text(std::string_view raw, std::size_t max = kLabelPartMax);

// A path as a member reads it: relative to the project folder when inside it, from "~"
// when inside the home folder, else as given; masked and cut from the left.
std::string short_path(std::string_view raw, const LabelContext& context,
                       std::size_t max = kLabelPartMax);

// A URL without its query, fragment and credentials, masked and cut.
std::string short_url(std::string_view raw, std::size_t max = kLabelPartMax);

// The command inside a shell wrapper (`bash -lc '…'`), as Codex reports commands.
std::string unwrap_shell_command(std::string_view command);

}  // namespace tovanix::agent_providers
