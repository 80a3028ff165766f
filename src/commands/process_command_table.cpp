// Argument decoding of the agent run commands, as the desktop shell does it.
#include "commands/command_args.hpp"
#include "commands/command_table.hpp"
#include "commands/host_context.hpp"
#include "commands/process_commands.hpp"

namespace tovanix::commands {

namespace {

// These names are both the keys the handlers are registered under and the names given to
// CommandArgs when their arguments are decoded.
constexpr std::string_view kRunAgentStream = "run_agent_stream";
constexpr std::string_view kRunAgent = "run_agent";
constexpr std::string_view kStopAgentRun = "stop_agent_run";

// Assigns a decoded argument, or records the first rejection.
template <class T>
bool take(std::expected<T, std::string>&& decoded, T& into, std::string& rejection) {
  // On failure the target keeps its value and false stops the caller's && chain; on success the
  // decoded value is moved out, so it must not be read again.
  if (!decoded) {
    rejection = std::move(decoded.error());
    return false;
  }
  into = std::move(*decoded);
  return true;
}

}  // namespace

// Decodes in a fixed order and stops at the first bad argument: if prompt and responseId are both
// missing, only the rejection for prompt is returned. A request is handed back only when the whole
// chain succeeded, so a half-filled one does not leave.
std::expected<AgentRunRequest, std::string> decode_run_request(const nlohmann::json& json) {
  const CommandArgs args(kRunAgentStream, json);
  AgentRunRequest r;
  std::string rejection;
  const bool ok =
      take(args.required<std::string>("prompt"), r.prompt, rejection) &&
      take(args.required<std::string>("projectDir"), r.project_dir, rejection) &&
      take(args.required<std::string>("responseId"), r.response_id, rejection) &&
      take(args.required<std::string>("systemPrompt"), r.system_prompt, rejection) &&
      take(args.required<std::string>("conversationContext"), r.conversation_context, rejection) &&
      take(args.optional<std::string>("agentProvider"), r.agent_provider, rejection) &&
      take(args.optional<std::string>("customCommand"), r.custom_command, rejection) &&
      take(args.optional<std::string>("capability"), r.capability, rejection) &&
      take(args.optional<std::string>("executionMode"), r.execution_mode, rejection) &&
      take(args.optional<std::vector<state::AttachmentInfo>>("attachments"), r.attachments,
           rejection) &&
      take(args.optional<std::string>("sessionId"), r.session_id, rejection) &&
      take(args.optional<bool>("continueSession"), r.continue_session, rejection) &&
      take(args.optional<state::ClientApiKeys>("clientApiKeys"), r.client_api_keys, rejection) &&
      take(args.optional<std::string>("authToken"), r.auth_token, rejection) &&
      take(args.optional<std::string>("networkKey"), r.network_key, rejection);
  if (!ok) return std::unexpected(rejection);
  return r;
}

// Same chain as decode_run_request with fewer arguments, decoded under the name run_agent. Keys
// such as systemPrompt or sessionId are not looked at here.
std::expected<OneshotRequest, std::string> decode_oneshot_request(const nlohmann::json& json) {
  const CommandArgs args(kRunAgent, json);
  OneshotRequest r;
  std::string rejection;
  const bool ok =
      take(args.required<std::string>("prompt"), r.prompt, rejection) &&
      take(args.required<std::string>("projectDir"), r.project_dir, rejection) &&
      take(args.optional<std::string>("agentProvider"), r.agent_provider, rejection) &&
      take(args.optional<std::string>("customCommand"), r.custom_command, rejection) &&
      take(args.optional<std::string>("capability"), r.capability, rejection) &&
      take(args.optional<state::ClientApiKeys>("clientApiKeys"), r.client_api_keys, rejection);
  if (!ok) return std::unexpected(rejection);
  return r;
}

// Adds the three handlers. In each, a decoding rejection is returned before any work on the host
// begins, and errors of the run functions are turned into text with display().
void register_process_commands(CommandTable& table) {
  table.add(std::string(kRunAgentStream), [](CommandCall& call) -> CommandOutcome {
    auto request = decode_run_request(call.args);
    if (!request) return std::unexpected(request.error());
    // The window is passed on as a shared pointer because the run goes on using it after this call
    // has returned.
    if (auto started = run_agent_stream(call.host, call.window, std::move(*request)); !started) {
      return std::unexpected(started.error().display());
    }
    // Success has no value to report; the output arrives later as events.
    return nullptr;
  });
  // Ends a run under way: its final chunk says so and everything it started is killed.
  // True when a run was stopped; an unknown or finished run is not an error.
  table.add(std::string(kStopAgentRun), [](CommandCall& call) -> CommandOutcome {
    auto response_id = CommandArgs(kStopAgentRun, call.args).required<std::string>("responseId");
    if (!response_id) return std::unexpected(response_id.error());
    return call.host.runs.stop(*response_id, kStoppedByUser);
  });
  table.add(std::string(kRunAgent), [](CommandCall& call) -> CommandOutcome {
    auto request = decode_oneshot_request(call.args);
    if (!request) return std::unexpected(request.error());
    // Unlike the stream command this call blocks until the tool has ended, so borrowing the window
    // and the request is enough.
    auto output = run_agent(call.host, *call.window, *request);
    if (!output) return std::unexpected(output.error().display());
    return *output;
  });
}

}  // namespace tovanix::commands
