#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "agent_providers/json_output_support.hpp"
#include "agent_providers/provider_kind.hpp"
#include "agent_providers/stream_parser.hpp"
#include "commands/agent_process.hpp"
#include "process/child_process.hpp"
#include "process/line_reader.hpp"

namespace tovanix::run_events {
class RunEvents;
}

namespace tovanix::commands {

struct SupervisorTimeouts {
  // No output yet, or a tool call under way; then silence after output.
  std::chrono::milliseconds first_output{std::chrono::minutes(5)};
  std::chrono::milliseconds idle{std::chrono::seconds(60)};
  std::chrono::milliseconds exit{std::chrono::seconds(30)};  // exit after output ended
  // How long the error stream may stay open once the output has ended; a background
  // child of the agent can hold it open indefinitely.
  std::chrono::milliseconds stderr_grace{std::chrono::seconds(5)};
};

// What a fallback retry needs to launch the same run again with the settings key.
struct FallbackMaterial {
  std::string command_line;
  std::filesystem::path working_dir;
  std::string prompt;
  std::string system_prompt;
  process::EnvPairs extra_env;
  std::optional<std::string> api_key_env;
  std::optional<std::string> fallback_key;
  // How the tool writes its output on `command_line`; with JSON events, the same run
  // with plain output and the key the first attempt had, for a tool too old for them.
  agent_providers::StreamFormat format = agent_providers::StreamFormat::PlainText;
  std::optional<std::string> plain_command_line;
  std::optional<EnvPair> first_key_env;
};

struct SupervisedRun {
  process::ChildProcess process;
  agent_providers::ProviderKind kind;
  bool client_key_used = false;
  FallbackMaterial fallback;
  std::optional<std::filesystem::path> mcp_file;
  // Told when this machine's tool refuses to write JSON events.
  std::shared_ptr<agent_providers::JsonOutputSupport> json_output;
};

// Owns a launched command-line run to its end: reads its output into events, enforces
// the time-outs, classifies a failed exit, hands an expired login to the fallback retry,
// emits exactly one final chunk and removes the run's MCP file.
void supervise_agent_process(SupervisedRun run, run_events::RunEvents& events,
                             const SupervisorTimeouts& timeouts);

// Shared by the first attempt and the fallback retry.
struct OutputState {
  // Steps are labelled from the run's folder; a retry's step ids differ from the first
  // attempt's by their prefix.
  OutputState(agent_providers::StreamFormat format, const std::filesystem::path& working_dir,
              bool emit_session, std::string step_prefix = "s");

  agent_providers::StreamParser parser;
  bool emit_session;
  bool got_output = false;
  bool session_seen = false;
  // The run's session, sent with its first reply text or at its end, and never for a run
  // that ends in a failed login: a logged-out tool names a session that never runs.
  std::optional<std::string> held_session;
  // What the tool reported as a failed turn. Text it marked as an API error is held back:
  // it is the failure's text, and becomes reply text only if the run succeeds after all.
  std::string held_error_text;
  std::optional<std::string> error_result;
  std::optional<std::string> error_code;
};

// A successful exit, or some reply text when the tool did not report the turn as failed.
bool ended_with_reply(const OutputState& state, const process::ExitStatus& status);
// Sends the held text as reply text: for a run that succeeded after all.
void release_held_text(OutputState& state, run_events::RunEvents& events);
// Sends the held session, once.
void release_held_session(OutputState& state, run_events::RunEvents& events);

// TimedOutInStep: the wait ran out while a tool call was under way, so the text so far is
// no whole reply.
enum class OutputEnd { Ended, TimedOut, TimedOutInStep, Aborted, Stopped };

// Reads output lines until the stream ends, a wait times out (the caller kills), an
// outdated-CLI reply aborts the run (already killed and finished), or the run is stopped
// (already finished; the caller kills). The reader must watch the run's stop signal.
// A wait lasts the first-output time-out until reply text came, and while a tool call is
// under way: a test suite or a build may run for minutes without a line. Otherwise it
// lasts the idle time-out.
OutputEnd read_agent_output(process::LineReader& reader, OutputState& state,
                            process::ChildProcess& process, agent_providers::ProviderKind kind,
                            run_events::RunEvents& events, const SupervisorTimeouts& timeouts);

void abort_cli_too_old(process::ChildProcess& process, run_events::RunEvents& events);

void retry_with_fallback(const FallbackMaterial& material, agent_providers::ProviderKind kind,
                         run_events::RunEvents& events, const SupervisorTimeouts& timeouts);

}  // namespace tovanix::commands
