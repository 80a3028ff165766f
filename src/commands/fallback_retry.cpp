/*
 * Runs the agent again with the fallback key and turns the result into the end of the event
 * stream. The child's output goes through read_agent_output into an OutputState, and then the exit
 * status decides between success and failure. Paths that end in a stop or an aborted read return
 * without calling finish; the others call it exactly once.
 */
#include <memory>

#include "commands/process_supervisor.hpp"
#include "process/stderr_collector.hpp"
#include "run_events/run_events.hpp"

namespace tovanix::commands {

using run_events::RunEvents;

namespace {
constexpr std::string_view kRetrySpawnFailed = "Auth fallback retry failed to spawn: ";
constexpr std::string_view kRetryNoStdout = "Auth fallback retry: failed to capture stdout";
constexpr std::string_view kRetryTimedOut = "Agent timed out on fallback retry";
constexpr std::string_view kRetryProcessTimedOut = "Agent process timed out on fallback retry";
constexpr std::string_view kRetryFailed = "Agent failed even with fallback API key";
}  // namespace

void retry_with_fallback(const FallbackMaterial& material, agent_providers::ProviderKind kind,
                         RunEvents& events, const SupervisorTimeouts& timeouts) {
  if (events.stop_requested()) return;
  std::optional<EnvPair> key_env;
  // Both parts are needed: with no variable name or no fallback key, the retry starts without a
  // key pair.
  if (material.api_key_env && material.fallback_key) {
    key_env = EnvPair{*material.api_key_env, *material.fallback_key};
  }
  // No warm shells are passed, so the retry is a new process.
  auto launched = spawn_agent_process(material.command_line, material.working_dir, material.prompt,
                                      material.system_prompt, key_env, material.extra_env);
  if (!launched) {
    events.finish(std::string(kRetrySpawnFailed) + launched.error().display());
    return;
  }
  process::ChildProcess& child = *launched;
  process::UniqueFd out = child.take_stdout();
  if (!out) {
    events.finish(std::string(kRetryNoStdout));
    return;
  }
  // The retry's error text is not used, but the stream is drained so that a talkative
  // tool never blocks on a full pipe.
  std::unique_ptr<process::StderrCollector> drain;
  if (process::UniqueFd err = child.take_stderr()) {
    drain = std::make_unique<process::StderrCollector>(std::move(err));
  }

  process::LineReader reader(std::move(out), &events.stop_signal());
  OutputState state(material.format, material.working_dir, /*emit_session=*/false,
                    /*step_prefix=*/"r");
  // A timeout after some output ends the run without an error; the text is reported only when
  // nothing had arrived.
  const auto finish_or = [&](std::string_view error) {
    events.finish(state.got_output ? std::nullopt : std::optional<std::string>(error));
  };
  switch (read_agent_output(reader, state, child, kind, events, timeouts)) {
    case OutputEnd::Aborted:
      return;
    case OutputEnd::Stopped:
      process::stop_child(std::move(child));
      return;
    case OutputEnd::TimedOut:
      child.kill_group();
      finish_or(kRetryTimedOut);
      return;
    // A timeout inside a step is reported as an error even if output came before it, so finish_or
    // is not used here.
    case OutputEnd::TimedOutInStep:
      child.kill_group();
      events.finish(std::string(kRetryTimedOut));
      return;
    case OutputEnd::Ended:
      break;
  }
  // The end of output does not prove that the process has exited, so the wait has its own limit.
  // The stop signal can also cut it short, which is why a stop is checked before a missing status
  // is taken for a timeout.
  const auto exited = child.wait_for(timeouts.exit, events.stop_signal().fd());
  if (events.stop_requested()) {
    process::stop_child(std::move(child));
    return;
  }
  if (!exited || !*exited) {
    child.kill_group();
    finish_or(kRetryProcessTimedOut);
    return;
  }
  // Held text has to go out before finish, which closes the run.
  if (ended_with_reply(state, **exited)) {
    release_held_text(state, events);
    events.finish(std::nullopt);
    return;
  }
  events.finish(std::string(kRetryFailed));
}

}  // namespace tovanix::commands
