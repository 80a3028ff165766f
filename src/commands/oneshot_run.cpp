/*
 * Runs one command line under bash and gathers its output within a time limit. A single poll loop
 * watches both pipes, the child's exit and the optional stop signal, and the exit of the child
 * starts a shorter drain period. Afterwards the exit status selects the result: standard output on
 * success, otherwise an error built from the collected texts.
 */
#include "commands/oneshot_run.hpp"

#include <fmt/format.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "agent_providers/failure_classifiers.hpp"
#include "commands/profile_gate.hpp"
#include "text/utf8.hpp"

namespace tovanix::commands {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kSpawnFailed = "Failed to spawn bash: ";
constexpr std::string_view kExitedWith =
    "Agent process exited with code {}\nstderr: {}\nstdout: {}";
constexpr std::string_view kTimedOut = "Agent process timed out after {}";

// Appends what the pipe has; closes it at its end or on a read error.
void drain_once(process::UniqueFd& fd, std::string& into) {
  std::array<char, 65536> buffer;
  const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
  if (n > 0) {
    into.append(buffer.data(), static_cast<std::size_t>(n));
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    // Closing the descriptor is what lets the loop in run_oneshot end. EINTR and EAGAIN leave it
    // open, so the next poll tries again.
    fd.reset();
  }
}

// "10 minutes", "1 second": the limit as a person reads it.
std::string describe(std::chrono::milliseconds limit) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
  // Only whole minutes are shown as minutes: 600 s gives "10 minutes", 90 s gives "90 seconds".
  // Fractions are cut off before this, so 1500 ms reads "1 second".
  if (seconds >= 60 && seconds % 60 == 0) {
    return fmt::format("{} minute{}", seconds / 60, seconds == 60 ? "" : "s");
  }
  return fmt::format("{} second{}", seconds, seconds == 1 ? "" : "s");
}

int millis_until(Clock::time_point when) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(when - Clock::now());
  // A moment already past must give 0, because poll takes a negative timeout as waiting without
  // limit.
  return static_cast<int>(std::max<long long>(left.count(), 0));
}

}  // namespace

error::Result<std::string> run_oneshot(
    std::string_view command_line, const std::filesystem::path& working_dir,
    std::string_view prompt, const std::optional<EnvPair>& api_key_env, const OneshotLimits& limits,
    const process::EnvPairs& extra_env, const OneshotStop& stop) {
  process::SpawnOptions options;
  options.program = "bash";
  options.args = {"-c", with_profile_gate(command_line, options.start_gate)};
  options.working_dir = working_dir;
  options.guard_group = true;
  options.env.emplace_back(kPromptEnv, prompt);
  if (api_key_env) add_api_key(options.env, *api_key_env);
  options.env.insert(options.env.end(), extra_env.begin(), extra_env.end());
  auto spawned = process::ChildProcess::spawn(options);
  if (!spawned) {
    return std::unexpected(error::TovanixError::shell(std::string(kSpawnFailed) + spawned.error()));
  }
  process::ChildProcess& child = *spawned;
  process::UniqueFd out = child.take_stdout();
  process::UniqueFd err = child.take_stderr();
  std::string out_bytes, err_bytes;

  const auto deadline = Clock::now() + limits.run;
  std::optional<Clock::time_point> drain_deadline;
  const auto timed_out = [&] {
    child.kill_group();
    return std::unexpected(
        error::TovanixError::shell(fmt::format(fmt::runtime(kTimedOut), describe(limits.run))));
  };
  // poll ignores negative descriptors, so -1 keeps the slot in the array without watching
  // anything.
  const int stop_fd = stop.signal ? stop.signal->fd() : -1;
  // This moves the child away, so a caller has to return at once and not touch it again.
  const auto stopped = [&] {
    process::stop_child(std::move(child));
    return std::unexpected(error::TovanixError::message(stop.reason));
  };

  while (out || err) {
    // The drain period can shorten the wait but never extend the run limit. With the default
    // limits, a tool that exits after 2 minutes while a background child holds a pipe is read
    // until about 2:05.
    const auto until = drain_deadline ? std::min(*drain_deadline, deadline) : deadline;
    // The exit descriptor is watched only until the exit is seen. Left in the set, it would stay
    // readable, wake every poll and keep pushing the drain deadline back.
    std::array<pollfd, 4> fds{pollfd{out.get(), POLLIN, 0}, pollfd{err.get(), POLLIN, 0},
                              pollfd{drain_deadline ? -1 : child.exit_fd(), POLLIN, 0},
                              pollfd{stop_fd, POLLIN, 0}};
    const int rc = ::poll(fds.data(), fds.size(), millis_until(until));
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0) {
      if (Clock::now() >= deadline) return timed_out();
      break;  // exited, and the drain time for lingering pipe holders is over
    }
    // The stop is looked at first, so it wins over output that arrived in the same wake-up.
    if (fds[3].revents) return stopped();
    // Any event counts, not just POLLIN: a hang-up may come alone, and the read then finds the end
    // and closes the pipe.
    if (fds[0].revents) drain_once(out, out_bytes);
    if (fds[1].revents) drain_once(err, err_bytes);
    if (fds[2].revents) drain_deadline = Clock::now() + limits.drain;
  }

  // Both pipes can close while the process is still running, so the wait gets whatever remains of
  // the run limit.
  const auto exited = child.wait_for(std::chrono::milliseconds(millis_until(deadline)), stop_fd);
  if (!exited) {
    return std::unexpected(error::TovanixError::shell(std::string(kSpawnFailed) + exited.error()));
  }
  // A missing status means either a stop or the deadline. A poll with zero timeout tells them
  // apart without waiting.
  if (!*exited) {
    pollfd quit{stop_fd, POLLIN, 0};
    if (stop_fd >= 0 && ::poll(&quit, 1, 0) > 0) return stopped();
    return timed_out();
  }
  const process::ExitStatus status = **exited;
  std::string stdout_text = text::utf8_lossy(out_bytes);
  if (status.success()) return stdout_text;
  std::string stderr_text = text::utf8_lossy(err_bytes);
  // For a missing command the bare stderr text is the error, without the exit code and stdout
  // around it.
  if (agent_providers::is_command_missing(stderr_text)) {
    return std::unexpected(error::TovanixError::shell(stderr_text));
  }
  return std::unexpected(error::TovanixError::shell(
      fmt::format(fmt::runtime(kExitedWith), status.code_text(), stderr_text, stdout_text)));
}

}  // namespace tovanix::commands
