#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "agent_providers/provider_kind.hpp"
#include "agent_providers/stream_parser.hpp"

namespace tovanix::app {
class Window;
}

namespace tovanix::agent_providers {

// Loads nvm and the user's profiles and widens PATH so that tools installed by the
// usual means are found from a bare `bash -c`. 457 bytes, no final line feed.
extern const std::string_view kShellPreamble;

// A command line for `bash -c`, and the variable through which its tool takes an API key.
struct BuiltCommand {
  std::string command_line;
  std::optional<std::string> api_key_env;
  // How the tool writes its output on this line.
  StreamFormat format = StreamFormat::PlainText;
  // For a line that asks for JSON events: the same run with plain output, for a version
  // of the tool that refuses the flag.
  std::optional<std::string> plain_command_line;

  bool operator==(const BuiltCommand&) const = default;
};

// One run's provider settings, from which its command line is built.
struct ProviderConfig {
  std::optional<std::string> custom_command;
  std::optional<std::filesystem::path> policy_path;  // Gemini only, when the file is in place
  bool plan = false;
  bool network_tools = false;
  Capability capability = Capability::Standard;
  ProviderKind kind = ProviderKind::Claude;
  // Codex and Gemini write JSON events (the run's steps, session and usage) unless this
  // machine's version refused the flag for them.
  bool json_events = true;

  BuiltCommand build_stream_cmd(bool has_system_prompt,
                                const std::optional<std::string>& session_id,
                                bool continue_session) const;
  BuiltCommand build_oneshot_cmd() const;
  std::string gemini_cmd() const;
};

// Assembles a run's configuration; for Gemini it also puts the plan-mode policy file in
// place in the window's local data directory. Never fails.
ProviderConfig provider_config(const app::Window& window, std::string_view provider,
                               std::optional<std::string> custom_command,
                               std::optional<std::string_view> capability, bool plan,
                               bool network_tools);

// " --resume <id>" for a safe session id, " --continue" when asked, else "". An id that
// is not letters, digits and hyphens is refused, since it is written into the command.
std::string resume_part(const std::optional<std::string>& session_id, bool continue_session);

// A custom agent's command with "{prompt}" replaced by the quoted prompt variable.
std::string prepare_custom_command(const std::optional<std::string>& custom_command);

}  // namespace tovanix::agent_providers
