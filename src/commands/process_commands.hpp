#pragma once

#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent_providers/provider_kind.hpp"
#include "error/tovanix_error.hpp"
#include "state/app_settings.hpp"
#include "state/attachment_info.hpp"

namespace tovanix::app {
class Window;
}

namespace tovanix::commands {

struct HostContext;

// The arguments of run_agent_stream, named as the user interface sends them.
struct AgentRunRequest {
  std::string prompt;
  std::string project_dir;
  std::string response_id;
  std::string system_prompt;
  std::string conversation_context;
  std::optional<std::string> agent_provider;
  std::optional<std::string> custom_command;
  std::optional<std::string> capability;
  std::optional<std::string> execution_mode;
  std::optional<std::vector<state::AttachmentInfo>> attachments;
  std::optional<std::string> session_id;
  std::optional<bool> continue_session;
  std::optional<state::ClientApiKeys> client_api_keys;
  std::optional<std::string> auth_token;
  std::optional<std::string> network_key;
};

// The arguments of run_agent.
struct OneshotRequest {
  std::string prompt;
  std::string project_dir;
  std::optional<std::string> agent_provider;
  std::optional<std::string> custom_command;
  std::optional<std::string> capability;
  std::optional<state::ClientApiKeys> client_api_keys;
};

// The argument objects decoded by name, as the desktop shell decodes them; a missing or
// mistyped argument gives the shell's rejection text.
std::expected<AgentRunRequest, std::string> decode_run_request(const nlohmann::json& args);
std::expected<OneshotRequest, std::string> decode_oneshot_request(const nlohmann::json& args);

inline constexpr std::string_view kProjectDirEmpty = "project_dir must not be empty";
// The final chunk's error of a run the user stopped, and of runs ended by quitting.
inline constexpr std::string_view kStoppedByUser = "Stopped by the user.";
inline constexpr std::string_view kStoppedByQuit = "Stopped because Tovanix is quitting.";

// Starts one agent turn and returns as soon as it is under way; everything after that,
// failures included, arrives as events ending with one final agent-chunk.
error::Result<void> run_agent_stream(HostContext& host, std::shared_ptr<app::Window> window,
                                     AgentRunRequest request);

// Runs one turn to its end and returns the tool's whole output.
error::Result<std::string> run_agent(HostContext& host, const app::Window& window,
                                     const OneshotRequest& request);

// A network key is used only when it has the service's "tx_" form.
bool accept_network_key(const std::optional<std::string>& key);

enum class RunRoute { Cli, ClaudeApi, OpenClaw };

// OpenClaw runs on its gateway; a Claude turn with an image or PDF and a key goes to the
// API directly; everything else runs a command-line tool.
RunRoute choose_route(agent_providers::ProviderKind kind,
                      const std::vector<state::AttachmentInfo>& attachments, bool has_resolved_key);

}  // namespace tovanix::commands
