#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "process/group_guard.hpp"
#include "process/unique_fd.hpp"

namespace tovanix::process {

using EnvPairs = std::vector<std::pair<std::string, std::string>>;

// The descriptor on which a child started with a start gate finds its token.
inline constexpr int kStartGateFd = 19;

struct SpawnOptions {
  std::string program;
  std::vector<std::string> args;  // without the program name
  std::filesystem::path working_dir;
  EnvPairs env;             // added to the host's environment, in order; later pairs win
  bool pipe_stdin = false;  // otherwise the child shares the host's standard input
  bool pipe_stdout = true;
  bool pipe_stderr = true;
  // A start gate: one token on kStartGateFd, which the child takes (reads) before it starts
  // its real work; the host can take it first (hold_back) to keep the child from starting.
  bool start_gate = false;
  // A guard in the child's group that ends the group when the host dies (GroupGuard). For
  // every agent run; a warm shell is guarded only once a run takes it (guard_group).
  bool guard_group = false;
};

struct ExitStatus {
  std::optional<int> code;  // absent when a signal ended the process
  int signal = 0;

  bool success() const { return code == 0; }
  // The exit code in decimal, or "?" when a signal ended the process.
  std::string code_text() const;
};

// A started child process in a process group of its own, so that a kill reaches
// everything it started. Once the started process has exited, whatever it left running
// in its group is ended too: nothing of a run outlives it. A guarded group also ends when
// the host dies, however it dies (GroupGuard). Letting go of the handle never kills.
class ChildProcess {
 public:
  // Fails with the operating system's text, e.g. "No such file or directory (os error 2)".
  // When the guard cannot start, the child is stopped (stop_child) and the spawn fails.
  static std::expected<ChildProcess, std::string> spawn(const SpawnOptions& options);

  // A moved-from handle owns nothing: it must never reap the process (that would take the
  // exit status from the real owner).
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  UniqueFd take_stdin() { return std::move(stdin_); }
  bool has_stdout() const { return static_cast<bool>(stdout_); }
  UniqueFd take_stdout() { return std::move(stdout_); }
  UniqueFd take_stderr() { return std::move(stderr_); }
  // Becomes readable when the process exits (a pidfd), for poll loops; -1 if unavailable.
  int exit_fd() const { return pidfd_.get(); }

  // Waits at most `timeout` for the exit, then ends the rest of the group. Nothing when it
  // did not come in time, or when `stop_fd` (an eventfd, -1 for none) became readable
  // first; an error text when waiting failed.
  std::expected<std::optional<ExitStatus>, std::string> wait_for(std::chrono::milliseconds timeout,
                                                                 int stop_fd = -1);

  // Sends SIGKILL to the whole process group, then waits for the started process.
  void kill_group();

  // Starts the group's guard, unless it has one; the gate, if any, is shared with it.
  std::expected<void, std::string> guard_group();

  // Takes the start gate's token back when the child has not taken it yet, and closes the
  // gate: the child's read there then ends without one. True when the child was held back
  // (it never passes its gate) and its guard, no longer needed, is ended; false when it had
  // passed it, or has no gate.
  bool hold_back();

 private:
  ChildProcess() = default;
  std::optional<ExitStatus> reap(int options);

  pid_t pid_ = -1;
  UniqueFd pidfd_;
  UniqueFd stdin_;
  UniqueFd stdout_;
  UniqueFd stderr_;
  // The host's end of the gate (closing it ends the child's wait there) and a copy of the
  // child's end, from which the token is taken back.
  UniqueFd gate_;
  UniqueFd gate_token_;
  // Copies of the output pipes' read ends while the child may be held back: one held back
  // goes on writing as it finishes, after its reader has gone, and must not die of a
  // broken pipe. Nothing reads them; what it writes stays in the pipes (up to their size).
  UniqueFd held_stdout_;
  UniqueFd held_stderr_;
  std::optional<ExitStatus> exit_;
  // Ended with the group, or when the child is held back.
  std::optional<GroupGuard> guard_;
};

// Ends a child from outside (a stop, the host quitting). One still short of its start gate
// is never signalled: it finishes what comes before the gate (a shell loading the user's
// profiles), then ends by itself without starting its work, and is reaped once it has.
// Any other is killed with its whole group.
void stop_child(ChildProcess child);

std::string os_error_text(int err);

}  // namespace tovanix::process
