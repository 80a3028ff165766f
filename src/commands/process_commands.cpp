/*
 * Starts agent runs, either streamed in the background or as a one-shot call that returns the
 * output. The streamed path checks the request, copies the settings it needs, picks one of three
 * routes and hands the work to host.runs, so it returns before the agent is done. Problems found
 * before a run is under way come back as the command's result, while later ones of the gateway and
 * API routes go through the shared RunEvents. The one-shot path blocks its caller and handles the
 * fallback key itself.
 */
#include "commands/process_commands.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <future>

#include "agent_providers/argument_limits.hpp"
#include "agent_providers/composed_prompt.hpp"
#include "agent_providers/failure_classifiers.hpp"
#include "agent_providers/mcp_config_file.hpp"
#include "agent_providers/provider_config.hpp"
#include "app/logging.hpp"
#include "app/window.hpp"
#include "claude_api/claude_api_client.hpp"
#include "commands/host_context.hpp"
#include "openclaw/openclaw_client.hpp"
#include "run_events/run_events.hpp"
#include "text/utf8.hpp"

namespace tovanix::commands {

using run_events::RunEvents;

namespace ap = agent_providers;
using error::TovanixError;

namespace {

constexpr std::string_view kDefaultProvider = "claude";
constexpr std::string_view kNetworkKeyPrefix = "tx_";
constexpr std::string_view kPlanMode = "plan";
constexpr std::string_view kNoStdout = "Failed to capture stdout";
constexpr std::string_view kWarnNoNetworkTools =
    "Could not write the network tools config; running without them: {}";
constexpr std::string_view kNulCharacter = "{} must not contain a NUL character";

// A request's texts become environment values, arguments or a path, where a NUL would
// silently cut them short; such a request is refused instead. Absent texts count as empty.
error::Result<void> refuse_nul(
    std::initializer_list<std::pair<std::string_view, std::string_view>> texts) {
  for (const auto& [name, text] : texts) {
    // The views carry their length, so a NUL in the middle is found. The first offending text in
    // list order names the error.
    if (text.find('\0') != std::string_view::npos) {
      return std::unexpected(TovanixError::message(fmt::format(fmt::runtime(kNulCharacter), name)));
    }
  }
  return {};
}

// The view points into the caller's string, so the optional must outlive it; a temporary must not
// be passed in if the result is kept.
std::string_view or_empty(const std::optional<std::string>& text) {
  return text ? std::string_view(*text) : std::string_view();
}

// What a run reads from the shared settings, copied out under the read lock.
struct SettingsView {
  // Used for choosing the direct API route and as the key on that route. The CLI route does not
  // pass it to the agent.
  std::optional<std::string> resolved_key;
  // Stays empty when the client sent its own key for the provider, so the settings key does not
  // stand in for a client key that failed.
  std::optional<std::string> fallback_key;
  std::string api_base_url;
};

SettingsView read_keys(const HostContext& host, std::string_view provider,
                       const std::optional<state::ClientApiKeys>& client_keys,
                       bool has_client_key) {
  // The values are returned as a copy, so the lock is not held while the agent starts, and a later
  // change of the settings does not affect this run.
  return host.state.read_settings([&](const state::AppSettings& settings) {
    SettingsView view;
    view.resolved_key = state::resolve_agent_api_key(provider, client_keys, settings);
    if (!has_client_key) view.fallback_key = settings.fallback_key_for(provider);
    view.api_base_url = settings.api_base_url;
    return view;
  });
}

// No key set at all and a set without this provider's key look the same to callers.
std::optional<std::string> client_key_for(const std::optional<state::ClientApiKeys>& keys,
                                          std::string_view provider) {
  if (!keys) return std::nullopt;
  return keys->key_for(provider);
}

// The gateway and direct API workers end the run with their failure text; on success
// they have already sent the final chunk themselves.
void start_gateway_run(HostContext& host, const std::shared_ptr<RunEvents>& events,
                       openclaw::OpenClawConfig config, std::string system_prompt,
                       std::string composed) {
  // The lambda owns its texts, config and limits and shares the events, because it can still be
  // running after the command has returned and its locals are gone.
  host.runs.start(
      events, [events, config = std::move(config), system_prompt = std::move(system_prompt),
               composed = std::move(composed), limits = host.providers.openclaw] {
        auto streamed = openclaw::stream_openclaw(config, system_prompt, composed, *events, limits);
        if (!streamed) events->finish(std::move(streamed.error()));
      });
}

void start_api_run(HostContext& host, const std::shared_ptr<RunEvents>& events,
                   claude_api::ClaudeApiRequest request) {
  // The request is moved in and the endpoint copied, for the same lifetime reason as in the
  // gateway run.
  host.runs.start(events,
                  [events, request = std::move(request), endpoint = host.providers.anthropic] {
                    auto streamed = claude_api::stream_claude_api(request, endpoint, *events);
                    if (!streamed) events->finish(std::move(streamed.error()));
                  });
}

}  // namespace

// Only the prefix is tested: "tx_" and "tx_abc" pass, while "TX_abc" and an absent key do not. A
// true result also guarantees that the optional holds a value, which run_agent_stream relies on
// when it dereferences the key.
bool accept_network_key(const std::optional<std::string>& key) {
  return key && key->size() >= kNetworkKeyPrefix.size() && key->starts_with(kNetworkKeyPrefix);
}

// OpenClaw is decided first, whatever is attached. The direct API needs all three conditions: a
// Claude run with a media attachment but no resolved key goes to the CLI, and so does one with a
// key but no media.
RunRoute choose_route(ap::ProviderKind kind, const std::vector<state::AttachmentInfo>& attachments,
                      bool has_resolved_key) {
  if (kind == ap::ProviderKind::OpenClaw) return RunRoute::OpenClaw;
  const bool has_media = std::ranges::any_of(attachments, [](const state::AttachmentInfo& a) {
    return claude_api::is_api_media_mime(a.mime_type);
  });
  if (kind == ap::ProviderKind::Claude && has_media && has_resolved_key) return RunRoute::ClaudeApi;
  return RunRoute::Cli;
}

error::Result<void> run_agent_stream(HostContext& host, std::shared_ptr<app::Window> window,
                                     AgentRunRequest request) {
  const std::string provider = request.agent_provider.value_or(std::string(kDefaultProvider));
  const std::optional<std::string> client_key = client_key_for(request.client_api_keys, provider);
  // This comes before anything is written or started, so a refusal leaves nothing to undo. Of the
  // client's keys, only the one for the chosen provider is looked at.
  if (auto ok = refuse_nul({{"prompt", request.prompt},
                            {"project_dir", request.project_dir},
                            {"system_prompt", request.system_prompt},
                            {"conversation_context", request.conversation_context},
                            {"custom_command", or_empty(request.custom_command)},
                            {"the client API key", or_empty(client_key)}});
      !ok) {
    return ok;
  }
  const ap::ProviderKind kind = ap::ProviderKind::from_str(provider);
  const bool network_key_ok = accept_network_key(request.network_key);
  const bool plan = request.execution_mode == kPlanMode;
  ap::ProviderConfig config = ap::provider_config(*window, provider, request.custom_command,
                                                  request.capability, plan, network_key_ok);

  // OpenClaw is exempt because its run is not given a project folder.
  if (kind != ap::ProviderKind::OpenClaw && request.project_dir.empty()) {
    return std::unexpected(TovanixError::message(kProjectDirEmpty));
  }
  const SettingsView settings =
      read_keys(host, provider, request.client_api_keys, client_key.has_value());
  // The gateway and CLI routes send this combined text; the direct API route passes the prompt and
  // the context separately.
  std::string composed = ap::compose_prompt(request.prompt, request.conversation_context);
  const std::vector<state::AttachmentInfo> attachments =
      request.attachments.value_or(std::vector<state::AttachmentInfo>{});
  auto events = std::make_shared<RunEvents>(window, request.response_id);

  switch (choose_route(kind, attachments, settings.resolved_key.has_value())) {
    case RunRoute::OpenClaw: {
      // Discovery happens before the run is started, so a missing gateway is reported in the
      // command's reply.
      auto gateway = openclaw::discover_openclaw();
      if (!gateway) return std::unexpected(TovanixError::message(gateway.error()));
      start_gateway_run(host, events, std::move(*gateway), request.system_prompt,
                        std::move(composed));
      return {};
    }
    case RunRoute::ClaudeApi:
      // Dereferencing resolved_key below is valid because choose_route returns this route only
      // when the key is present.
      start_api_run(host, events,
                    claude_api::ClaudeApiRequest{
                        .api_key = *settings.resolved_key,
                        .prompt = request.prompt,
                        .system_prompt = request.system_prompt,
                        .conversation_context = request.conversation_context,
                        .attachments = attachments,
                        .api_base_url = settings.api_base_url,
                        .auth_token = request.auth_token,
                    });
      return {};
    case RunRoute::Cli:
      break;
  }

  // The check applies to the CLI route alone, where the texts are handed to a process. It measures
  // the composed prompt, so a short prompt with a long conversation context can still be refused.
  if (auto too_long =
          ap::argument_limit_error(kind, composed.size(), request.system_prompt.size())) {
    return std::unexpected(TovanixError::message(std::move(*too_long)));
  }
  // Network tools: only for a Claude run that may act, with a usable agent key.
  std::optional<std::filesystem::path> mcp_file;
  process::EnvPairs extra_env = provider_env(kind);
  if (network_key_ok && kind == ap::ProviderKind::Claude && !plan &&
      config.capability != ap::Capability::Readonly) {
    auto written = ap::McpConfigFile::write(*window, request.response_id, settings.api_base_url,
                                            *request.network_key);
    if (written) {
      mcp_file = *written;
      extra_env.emplace_back(kMcpConfigEnv, text::utf8_lossy(written->string()));
    } else {
      // A failed write does not stop the run; mcp_file stays empty and the agent starts without
      // network tools.
      app::logger(app::targets::kProcessCommands)
          ->warn(fmt::runtime(kWarnNoNetworkTools), written.error());
    }
  }
  // Both flags have to be set before build_stream_cmd, which builds the command from this config.
  // The first follows the file and not the request, so the tools are on only if the file was
  // written.
  config.network_tools = mcp_file.has_value();
  config.json_events = !host.json_output->refused(kind);
  const ap::BuiltCommand command = config.build_stream_cmd(
      !request.system_prompt.empty(), request.session_id, request.continue_session.value_or(false));

  // The settings key never goes to the first attempt; it is kept for the fallback retry.
  std::optional<EnvPair> key_env;
  // Without a variable name from the command, the client key is not passed on, and client_key_used
  // below is then false.
  if (command.api_key_env && client_key) key_env = EnvPair{*command.api_key_env, *client_key};
  // For the paths where the agent does not start; after a successful start the path travels with
  // the SupervisedRun. The error_code overload keeps a failed removal from throwing.
  const auto remove_mcp_file = [&] {
    if (mcp_file) {
      std::error_code ignored;
      std::filesystem::remove(*mcp_file, ignored);
    }
  };
  // The run's thread starts while the agent is being started, so that it is ready to read
  // the agent's first line when it comes. When the agent cannot be started, the thread
  // ends without a word and the command's reply carries the failure.
  auto handoff = std::make_shared<std::promise<std::optional<SupervisedRun>>>();
  // A future can only be moved, so the shared pointer is what keeps the lambda below copyable.
  auto run = std::make_shared<std::future<std::optional<SupervisedRun>>>(handoff->get_future());
  // The thread blocks in get until the promise is fulfilled, so each return after this line must
  // set a value first. Leaving without one would make get throw a broken promise error.
  host.runs.start(events, [events, run, limits = host.limits.stream] {
    if (std::optional<SupervisedRun> started = run->get()) {
      supervise_agent_process(std::move(*started), *events, limits);
    }
  });
  // The prompt is still needed here and is moved into the fallback material only after the start.
  auto child =
      spawn_agent_process(command.command_line, request.project_dir, composed,
                          request.system_prompt, key_env, extra_env, host.warm_shells.get());
  // The empty value releases the waiting thread, which then ends without supervising anything.
  // Only after that is the config file removed and the error returned.
  if (!child || !child->has_stdout()) {
    handoff->set_value(std::nullopt);
    remove_mcp_file();
    if (!child) return std::unexpected(child.error());
    return std::unexpected(TovanixError::shell(kNoStdout));
  }
  // The pid is read before the child is moved into the SupervisedRun below.
  app::logger(app::targets::kProcessCommands)
      ->debug("run {}: agent started (pid {})", request.response_id, child->pid());
  // From here on the run's thread owns the child. The fallback material repeats the command line,
  // folder, prompts and environment of the first attempt, including the variable that names the
  // network tools file, so that a retry differs in its key and not in its input. The output
  // support record is shared with the host, which consults it when the next command is built.
  handoff->set_value(SupervisedRun{
      .process = std::move(*child),
      .kind = kind,
      .client_key_used = key_env.has_value(),
      .fallback =
          FallbackMaterial{
              .command_line = command.command_line,
              .working_dir = request.project_dir,
              .prompt = std::move(composed),
              .system_prompt = request.system_prompt,
              .extra_env = std::move(extra_env),
              .api_key_env = command.api_key_env,
              .fallback_key = settings.fallback_key,
              .format = command.format,
              .plain_command_line = command.plain_command_line,
              .first_key_env = key_env,
          },
      .mcp_file = mcp_file,
      .json_output = host.json_output,
  });
  return {};
}

// Blocks until the tool has ended. The run limit applies to each attempt separately, so with the
// default 10 minutes a call that needs the fallback can take about 20.
error::Result<std::string> run_agent(HostContext& host, const app::Window& window,
                                     const OneshotRequest& request) {
  if (request.project_dir.empty()) return std::unexpected(TovanixError::message(kProjectDirEmpty));
  const std::string provider = request.agent_provider.value_or(std::string(kDefaultProvider));
  const std::optional<std::string> client_key = client_key_for(request.client_api_keys, provider);
  if (auto ok = refuse_nul({{"prompt", request.prompt},
                            {"project_dir", request.project_dir},
                            {"custom_command", or_empty(request.custom_command)},
                            {"the client API key", or_empty(client_key)}});
      !ok) {
    return std::unexpected(ok.error());
  }
  // The two false values switch off plan mode and the network key, so a one-shot run gets no
  // network tools.
  const ap::ProviderConfig config = ap::provider_config(window, provider, request.custom_command,
                                                        request.capability, false, false);
  const ap::BuiltCommand command = config.build_oneshot_cmd();
  // The system prompt counts as 0 bytes because a one-shot run has none.
  if (auto too_long = ap::argument_limit_error(config.kind, request.prompt.size(), 0)) {
    return std::unexpected(TovanixError::message(std::move(*too_long)));
  }
  std::optional<std::string> fallback_key;
  // A client key rules out the fallback, as in read_keys, so the settings are not even read then.
  if (!client_key) {
    fallback_key = host.state.read_settings(
        [&](const state::AppSettings& settings) { return settings.fallback_key_for(provider); });
  }

  std::optional<EnvPair> key_env;
  if (command.api_key_env && client_key) key_env = EnvPair{*command.api_key_env, *client_key};
  const process::EnvPairs extra_env = provider_env(config.kind);
  // Quitting ends a one-shot run as it ends the stream runs.
  const OneshotStop quit{&host.runs.quit_signal(), std::string(kStoppedByQuit)};
  auto outcome = run_oneshot(command.command_line, request.project_dir, request.prompt, key_env,
                             host.limits.oneshot, extra_env, quit);
  // The second attempt needs a variable name, a fallback key and a failure that looks like an
  // authentication error. A tool that reports itself as too old is not retried, since another key
  // would not change its version.
  if (!outcome && command.api_key_env && fallback_key) {
    const std::string failure = outcome.error().display();
    if (ap::is_auth_error(failure) && !ap::is_cli_too_old(failure)) {
      outcome = run_oneshot(command.command_line, request.project_dir, request.prompt,
                            EnvPair{*command.api_key_env, *fallback_key}, host.limits.oneshot,
                            extra_env, quit);
    }
  }
  // The notice about an old tool can also arrive as the output of a successful exit, so a reply is
  // checked as well as an error. Both checks come after the retry and so cover whichever attempt
  // was the last.
  if (outcome && ap::is_cli_too_old_reply(*outcome)) {
    return std::unexpected(TovanixError::message(ap::kCliTooOldMessage));
  }
  // The fixed message replaces the raw failure text with its exit code and streams; other failures
  // are returned as they are.
  if (!outcome && ap::is_cli_too_old(outcome.error().display())) {
    return std::unexpected(TovanixError::message(ap::kCliTooOldMessage));
  }
  return outcome;
}

}  // namespace tovanix::commands
