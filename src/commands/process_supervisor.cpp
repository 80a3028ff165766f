/*
 * Carries one launched command-line run from its first output line to its final chunk.
 * supervise_agent_process drives it: read_agent_output feeds each line through the parser,
 * send_line turns the result into events, and whatever must wait or helps decide the ending
 * collects in OutputState. Once the output ends, standard error and the exit status choose between
 * a finished reply, a second launch with plain output, a retry with the settings key and an error
 * text. A stop can cut into each wait; the final chunk is already sent by then, so only the child
 * is left to end.
 */
#include "commands/process_supervisor.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <memory>
#include <system_error>
#include <utility>

#include "agent_providers/failure_classifiers.hpp"
#include "app/logging.hpp"
#include "process/stderr_collector.hpp"
#include "run_events/run_events.hpp"

namespace tovanix::commands {

using run_events::RunEvents;

namespace ap = agent_providers;

namespace {

// Reported only after a wait of timeouts.first_output, so the five minutes in the text belong to
// that field's default and the two change together.
constexpr std::string_view kTimedOutNoOutput = "Agent timed out (no output for 5 minutes)";
constexpr std::string_view kProcessTimedOut = "Agent process timed out";
constexpr std::string_view kFallbackNotice = "CLI auth expired — using fallback API key. ";
// Filled through fmt::runtime, so a placeholder left without an argument is not caught when
// compiling but throws while the failure is being reported.
constexpr std::string_view kClientKeyRejected =
    "The client API key for this project was rejected (exit code {}). Update it in the "
    "project's credentials.\n{}";
constexpr std::string_view kAuthExpired =
    "Agent auth expired (exit code {}). {} or add a fallback API key in Settings.\n{}";
constexpr std::string_view kExitedWithCode = "Agent process exited with code {}";
constexpr std::string_view kExitedWithSummary = "Agent process exited with code {}\n{}";
constexpr std::string_view kNoStdout = "Failed to capture stdout";
constexpr std::string_view kInfoJsonRefused =
    "{} does not write JSON events on this machine; running it with plain output";

// Removes the run's MCP file however the run ends; a failed removal is ignored.
struct McpFileGuard {
  std::optional<std::filesystem::path> path;
  ~McpFileGuard() {
    if (path) {
      // With an error code passed in, a file that cannot be removed does not throw; an exception
      // leaving a destructor would end the program.
      std::error_code ignored;
      std::filesystem::remove(*path, ignored);
    }
  }
};

bool is_blank(std::string_view text) {
  return text.find_first_not_of(" \t\n\r\f\v") == std::string_view::npos;
}

// Standard error, then the tool's own report of the failed turn: what a failure is
// classified by and summarised from.
std::string failure_report(const OutputState& state, const std::string& stderr_text) {
  std::string report = stderr_text;
  // A turn reported as failed outranks the held API error text, so the two are not joined. The
  // line break keeps the sources apart: "warning" and "401" become "warning\n401".
  const std::string& own = state.error_result ? *state.error_result : state.held_error_text;
  if (!own.empty() && !report.empty() && !report.ends_with('\n')) report += '\n';
  return report + own;
}

// The tool's error code is asked as well, because the report's wording alone may not show that the
// login failed.
bool is_auth_failure(const OutputState& state, const std::string& report) {
  return ap::is_auth_error(report) || (state.error_code && ap::is_auth_error(*state.error_code));
}

// The order decides which text wins when several match: an outdated tool, then a missing command,
// then the login. A rejected client key is told apart from an expired login because the user mends
// it in the project, not in Settings. The supervisor passes the whole failure report as
// stderr_text, so the tool's own error text is matched and summarised too.
std::string failed_exit_error(const SupervisedRun& run, const process::ExitStatus& status,
                              const std::string& stderr_text, bool auth) {
  const std::string code = status.code_text();
  if (ap::is_cli_too_old(stderr_text)) return std::string(ap::kCliTooOldMessage);
  if (ap::is_command_missing(stderr_text)) return std::string(ap::install_hint(run.kind));
  if (run.client_key_used && auth) {
    return fmt::format(fmt::runtime(kClientKeyRejected), code, ap::stderr_summary(stderr_text));
  }
  if (auth) {
    return fmt::format(fmt::runtime(kAuthExpired), code, ap::auth_hint(run.kind),
                       ap::stderr_summary(stderr_text));
  }
  if (is_blank(stderr_text)) return fmt::format(fmt::runtime(kExitedWithCode), code);
  return fmt::format(fmt::runtime(kExitedWithSummary), code, ap::stderr_summary(stderr_text));
}

// Silence or a slow exit after reply text counts as a finished turn, so the error is dropped;
// without such text it is kept.
std::optional<std::string> success_or(bool got_output, std::string_view error) {
  if (got_output) return std::nullopt;
  return std::string(error);
}

ap::LabelContext label_context(const std::filesystem::path& working_dir) {
  const char* home = std::getenv("HOME");
  // An unset HOME becomes an empty path, since a path cannot be built from a null pointer.
  return {working_dir, home != nullptr ? std::filesystem::path(home) : std::filesystem::path()};
}

// Sends what one output line carries. False when it was an outdated-CLI reply, which
// has ended the run.
bool send_line(ap::ParsedLine parsed, OutputState& state, process::ChildProcess& process,
               ap::ProviderKind kind, RunEvents& events, bool more_follows) {
  // Only the first session id is kept, and only where sessions are sent at all. It is held, not
  // sent, because the run may still turn out to be a failed login.
  if (parsed.session_id && state.emit_session && !state.session_seen) {
    state.session_seen = true;
    state.held_session = std::move(parsed.session_id);
  }
  if (parsed.usage) events.usage(kind, *parsed.usage);
  for (const ap::AgentStep& step : parsed.steps) events.step(step);
  if (parsed.error_result) state.error_result = std::move(parsed.error_result);
  if (parsed.error_code) state.error_code = std::move(parsed.error_code);
  if (parsed.text.empty()) return true;
  if (ap::is_cli_too_old_reply(parsed.text)) {
    release_held_session(state, events);
    abort_cli_too_old(process, events);
    return false;
  }
  // got_output stays false here, so a failing exit after nothing but API error text is still
  // treated as a failure and not as a reply.
  if (parsed.api_error_message) {
    state.held_error_text += parsed.text;
    return true;
  }
  release_held_session(state, events);
  state.got_output = true;
  events.text(parsed.text, more_follows);
  return true;
}

// The tool refused the flag for JSON events: the run starts again with plain output,
// as if it had been started so, and later runs of the tool ask for plain text at once.
void run_plain_instead(SupervisedRun run, RunEvents& events, const SupervisorTimeouts& timeouts) {
  // Recorded before the stop check, so that later runs profit even when this one is stopped.
  if (run.json_output) run.json_output->mark_refused(run.kind);
  app::logger(app::targets::kProcessCommands)
      ->info(fmt::runtime(kInfoJsonRefused), run.kind.display_name());
  if (events.stop_requested()) return;
  FallbackMaterial& material = run.fallback;
  // Taking the plain command line out leaves the option empty, so the nested supervisor cannot
  // come back here: there is at most one relaunch. The new line and format stay in the material,
  // so a later fallback retry uses plain output too.
  material.command_line = *std::exchange(material.plain_command_line, std::nullopt);
  material.format = ap::StreamFormat::PlainText;
  auto launched =
      spawn_agent_process(material.command_line, material.working_dir, material.prompt,
                          material.system_prompt, material.first_key_env, material.extra_env);
  if (!launched) {
    events.finish(launched.error().display());
    return;
  }
  if (!launched->has_stdout()) {
    events.finish(error::TovanixError::shell(std::string(kNoStdout)).display());
    return;
  }
  run.process = std::move(*launched);
  run.mcp_file.reset();  // the first attempt's supervisor removes it
  supervise_agent_process(std::move(run), events, timeouts);
}

}  // namespace

OutputState::OutputState(ap::StreamFormat format, const std::filesystem::path& working_dir,
                         bool emit_session, std::string step_prefix)
    : parser(format, label_context(working_dir), std::move(step_prefix)),
      emit_session(emit_session) {}

// Exit code 1 after reply text still counts as a reply if no error result was reported; with one,
// it is a failure. Exit code 0 wins either way.
bool ended_with_reply(const OutputState& state, const process::ExitStatus& status) {
  return status.success() || (state.got_output && !state.error_result);
}

void release_held_session(OutputState& state, RunEvents& events) {
  if (!state.held_session) return;
  events.session(*state.held_session);
  state.held_session.reset();
}

void release_held_text(OutputState& state, RunEvents& events) {
  if (state.held_error_text.empty()) return;
  release_held_session(state, events);
  // Set as for ordinary reply text; the exchange below empties the held text, so a second call
  // sends nothing.
  state.got_output = true;
  events.text(std::exchange(state.held_error_text, {}));
}

OutputEnd read_agent_output(process::LineReader& reader, OutputState& state,
                            process::ChildProcess& process, ap::ProviderKind kind,
                            RunEvents& events, const SupervisorTimeouts& timeouts) {
  std::string raw;
  while (true) {
    // Chunks held while more lines were at hand go out before any wait.
    if (!reader.line_ready()) events.flush();
    const bool in_step = state.parser.step_open();
    // Chosen anew for each line. With the defaults, a run waits 5 minutes until its first reply
    // text, 60 seconds after it, and 5 minutes again while a tool call is open.
    const auto wait = state.got_output && !in_step ? timeouts.idle : timeouts.first_output;
    switch (reader.next_line(raw, wait)) {
      case process::LineReader::Status::Line:
        break;
      case process::LineReader::Status::Timeout:
        return in_step ? OutputEnd::TimedOutInStep : OutputEnd::TimedOut;
      case process::LineReader::Status::End:
        // The parser may still hold something when the stream closes; it goes through the same
        // path as a line, so an outdated-CLI reply can abort even here.
        if (!send_line(state.parser.end_of_output(), state, process, kind, events, false)) {
          return OutputEnd::Aborted;
        }
        return OutputEnd::Ended;
      case process::LineReader::Status::Cancelled:
        return OutputEnd::Stopped;
    }
    if (!send_line(state.parser.parse(raw), state, process, kind, events,
                   /*more_follows=*/reader.line_ready())) {
      return OutputEnd::Aborted;
    }
  }
}

void abort_cli_too_old(process::ChildProcess& process, RunEvents& events) {
  process.kill_group();
  events.finish(std::string(ap::kCliTooOldMessage));
}

void supervise_agent_process(SupervisedRun run, RunEvents& events,
                             const SupervisorTimeouts& timeouts) {
  // Holds its own copy of the path, so it still works after run is moved away. It lives until this
  // function returns, which keeps the file in place during a relaunch or a fallback retry.
  McpFileGuard mcp_guard{run.mcp_file};
  std::unique_ptr<process::StderrCollector> collector;
  if (process::UniqueFd err = run.process.take_stderr()) {
    collector = std::make_unique<process::StderrCollector>(std::move(err));
  }
  process::LineReader reader(run.process.take_stdout(), &events.stop_signal());
  OutputState state(run.fallback.format, run.fallback.working_dir, /*emit_session=*/true);
  // Every end but a failed login sends the session the run named; the fallback retry
  // after a failed login sends none.
  const auto finish = [&](std::optional<std::string> error) {
    release_held_session(state, events);
    events.finish(std::move(error));
  };

  switch (read_agent_output(reader, state, run.process, run.kind, events, timeouts)) {
    case OutputEnd::Aborted:
      return;
    case OutputEnd::Stopped:
      // The stop has already sent its reason as the final chunk, so nothing is finished here.
      process::stop_child(std::move(run.process));
      return;
    case OutputEnd::TimedOut:
      run.process.kill_group();
      // With reply text this was the idle time-out and the run ends without an error; with none it
      // was the first-output time-out and the error is sent.
      finish(success_or(state.got_output, kTimedOutNoOutput));
      return;
    case OutputEnd::TimedOutInStep:
      run.process.kill_group();
      finish(std::string(kTimedOutNoOutput));
      return;
    case OutputEnd::Ended:
      break;
  }
  reader.close();

  const std::string stderr_text =
      collector ? collector->take(timeouts.stderr_grace, &events.stop_signal()) : "";
  const auto exited = run.process.wait_for(timeouts.exit, events.stop_signal().fd());
  // Both waits above watch the stop signal and may have returned early, so their results mean
  // nothing until a stop is ruled out.
  if (events.stop_requested()) {
    process::stop_child(std::move(run.process));
    return;
  }
  // A failed wait and a wait that ran out are handled alike: no exit status is known, so the group
  // is killed.
  if (!exited || !*exited) {
    run.process.kill_group();
    finish(success_or(state.got_output, kProcessTimedOut));
    return;
  }
  const process::ExitStatus status = **exited;
  // Settled before any failure text is classified, so warnings on standard error cannot turn a
  // finished reply into an error.
  if (ended_with_reply(state, status)) {
    release_held_text(state, events);
    finish(std::nullopt);
    return;
  }
  if (run.fallback.plain_command_line && ap::is_json_flag_refused(run.kind, stderr_text)) {
    run_plain_instead(std::move(run), events, timeouts);
    return;
  }
  const std::string report = failure_report(state, stderr_text);
  const bool auth = is_auth_failure(state, report);
  // The retry needs both the variable name and the key. An outdated tool is left out even if its
  // report also looks like a login failure, so that the user gets the message about the version.
  if (auth && !ap::is_cli_too_old(report) && run.fallback.api_key_env &&
      run.fallback.fallback_key) {
    events.auth_fallback(run.kind,
                         std::string(kFallbackNotice) + std::string(ap::auth_hint(run.kind)));
    retry_with_fallback(run.fallback, run.kind, events, timeouts);
    return;
  }
  // Dropped before finish, which would otherwise send it.
  if (auth) state.held_session.reset();
  finish(failed_exit_error(run, status, report, auth));
}

}  // namespace tovanix::commands
