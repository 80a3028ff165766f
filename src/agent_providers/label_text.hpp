#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace tovanix::agent_providers {

// Step labels go to every member of a project, so what an agent's tool call names is
// cut down before it becomes one: one line, a few dozen characters, nothing that looks
// like a secret, no control or direction-changing characters. Nothing here ever
// passes a file's contents or a tool's output on; callers hand over only the names.

inline constexpr std::size_t kLabelPartMax = 80;  // characters of a command, path or pattern
inline constexpr std::string_view kMasked = "***";

// Where the run's paths are shown from: the project folder, then the home folder ("~").
struct LabelContext {
  std::filesystem::path project_dir;
  std::filesystem::path home;
};

// Replaces the values of secret-named assignments and flags (`*_KEY=…`, `--token …`,
// `"password": "…"`), Authorization and Bearer values, the password of a URL, and long
// random-looking tokens with kMasked.
std::string mask_secrets(std::string_view text);

// The first non-blank line of `raw`, masked, with control characters turned into
// blanks and runs of blanks into one, cut to `max` characters with "…"; a text of
// several lines ends in " …".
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
