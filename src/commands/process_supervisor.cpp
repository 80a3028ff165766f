#include "commands/process_supervisor.hpp"

#include <fmt/format.h>

#include <memory>
#include <system_error>
#include <utility>

#include "agent_providers/failure_classifiers.hpp"
#include "app/logging.hpp"
#include "commands/run_events.hpp"
#include "process/stderr_collector.hpp"

namespace tovanix::commands {

namespace ap = agent_providers;

namespace {

constexpr std::string_view kTimedOutNoOutput = "Agent timed out (no output for 5 minutes)";
constexpr std::string_view kProcessTimedOut = "Agent process timed out";
constexpr std::string_view kFallbackNotice = "CLI auth expired — using fallback API key. ";
constexpr std::string_view kClientKeyRejected =
    "The client API key for this project was rejected (exit code {}). Update it in the "
    "project's credentials.\n{}";
constexpr std::string_view kAuthExpired =
    "Agent auth expired (exit code {}). {} or add a fallback API key in Settings.\n{}";
constexpr std::string_view kExitedWithCode = "Agent process exited with code {}";
constexpr std::string_view kExitedWithSummary = "Agent process exited with code {}\n{}";

// Removes the run's MCP file however the run ends; a failed removal is ignored.
struct McpFileGuard {
  std::optional<std::filesystem::path> path;
  ~McpFileGuard() {
    if (path) {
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
  const std::string& own = state.error_result ? *state.error_result : state.held_error_text;
  if (!own.empty() && !report.empty() && !report.ends_with('\n')) report += '\n';
  return report + own;
}

bool is_auth_failure(const OutputState& state, const std::string& report) {
  return ap::is_auth_error(report) || (state.error_code && ap::is_auth_error(*state.error_code));
}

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

std::optional<std::string> success_or(bool got_output, std::string_view error) {
  if (got_output) return std::nullopt;
  return std::string(error);
}

}  // namespace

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
    const auto wait = state.got_output ? timeouts.idle : timeouts.first_output;
    switch (reader.next_line(raw, wait)) {
      case process::LineReader::Status::Line:
        break;
      case process::LineReader::Status::Timeout:
        return OutputEnd::TimedOut;
      case process::LineReader::Status::End:
        return OutputEnd::Ended;
      case process::LineReader::Status::Cancelled:
        return OutputEnd::Stopped;
    }
    ap::ParsedLine parsed = state.parser.parse(raw);
    if (parsed.session_id && state.emit_session && !state.session_seen) {
      state.session_seen = true;
      state.held_session = std::move(parsed.session_id);
    }
    if (parsed.usage) events.usage(kind, *parsed.usage);
    if (parsed.error_result) state.error_result = std::move(parsed.error_result);
    if (parsed.error_code) state.error_code = std::move(parsed.error_code);
    if (parsed.text.empty()) continue;
    if (ap::is_cli_too_old_reply(parsed.text)) {
      release_held_session(state, events);
      abort_cli_too_old(process, events);
      return OutputEnd::Aborted;
    }
    if (parsed.api_error_message) {
      state.held_error_text += parsed.text;
      continue;
    }
    release_held_session(state, events);
    state.got_output = true;
    events.text(parsed.text, /*more_follows=*/reader.line_ready());
  }
}

void abort_cli_too_old(process::ChildProcess& process, RunEvents& events) {
  process.kill_group();
  events.finish(std::string(ap::kCliTooOldMessage));
}

void supervise_agent_process(SupervisedRun run, RunEvents& events,
                             const SupervisorTimeouts& timeouts) {
  McpFileGuard mcp_guard{run.mcp_file};
  std::unique_ptr<process::StderrCollector> collector;
  if (process::UniqueFd err = run.process.take_stderr()) {
    collector = std::make_unique<process::StderrCollector>(std::move(err));
  }
  process::LineReader reader(run.process.take_stdout(), &events.stop_signal());
  OutputState state(run.kind, /*emit_session=*/true);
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
      process::stop_child(std::move(run.process));
      return;
    case OutputEnd::TimedOut:
      run.process.kill_group();
      finish(success_or(state.got_output, kTimedOutNoOutput));
      return;
    case OutputEnd::Ended:
      break;
  }
  reader.close();

  const std::string stderr_text =
      collector ? collector->take(timeouts.stderr_grace, &events.stop_signal()) : "";
  const auto exited = run.process.wait_for(timeouts.exit, events.stop_signal().fd());
  if (events.stop_requested()) {
    process::stop_child(std::move(run.process));
    return;
  }
  if (!exited || !*exited) {
    run.process.kill_group();
    finish(success_or(state.got_output, kProcessTimedOut));
    return;
  }
  const process::ExitStatus status = **exited;
  if (ended_with_reply(state, status)) {
    release_held_text(state, events);
    finish(std::nullopt);
    return;
  }
  const std::string report = failure_report(state, stderr_text);
  const bool auth = is_auth_failure(state, report);
  if (auth && !ap::is_cli_too_old(report) && run.fallback.api_key_env &&
      run.fallback.fallback_key) {
    events.auth_fallback(run.kind,
                         std::string(kFallbackNotice) + std::string(ap::auth_hint(run.kind)));
    retry_with_fallback(run.fallback, run.kind, events, timeouts);
    return;
  }
  if (auth) state.held_session.reset();
  finish(failed_exit_error(run, status, report, auth));
}

}  // namespace tovanix::commands
