#pragma once

#include <sys/types.h>

#include <expected>
#include <string>

namespace tovanix::process {

// Ends a run's process group when the host dies, SIGKILL included, so that no agent goes on
// editing files with no one watching. Every normal end of a run already kills its group;
// this covers the host itself going away, where no code of ours runs any more.
//
// The guard is a tiny shell started inside the run's group. It waits on the read end of a
// pipe whose write end only the host holds (close-on-exec, never written): when the host
// dies, the kernel closes it, the guard's read ends, and it kills its own group. A
// PR_SET_PDEATHSIG on the shell would not do: it fires when the *thread* that started the
// child exits (runs are started from worker threads), and reaches only that child, not the
// agent and the tools below it.
//
// A shell still short of its start gate (see SpawnOptions::start_gate) is loading the user's
// profiles, which must never be cut short: a guard given that gate takes the token first
// when the host dies, and kills the group only if the shell had already passed it. Without
// the token the shell finishes its profiles and exits without starting the agent.
//
// The guard is a child of the host and is reaped by its owner. Letting go of one that still
// runs never kills it: it goes on guarding the group, and is reaped once it has ended.
class GroupGuard {
 public:
  // Starts a guard in `group` (an existing group's id). `gate_fd` is the child's end of the
  // group's start gate, or -1 when it has none.
  static std::expected<GroupGuard, std::string> start(pid_t group, int gate_fd = -1);

  GroupGuard(GroupGuard&& other) noexcept;
  GroupGuard& operator=(GroupGuard&& other) noexcept;
  GroupGuard(const GroupGuard&) = delete;
  GroupGuard& operator=(const GroupGuard&) = delete;
  ~GroupGuard();

  pid_t pid() const { return pid_; }

  // Kills the guard alone and reaps it: after its group was killed (it is dying already), or
  // when the group's run will never start (held back at its gate) and what remains of the
  // shell must not be signalled.
  void end();

 private:
  explicit GroupGuard(pid_t pid) : pid_(pid) {}
  // Reaps the guard if it has ended, else leaves it to be reaped once it has.
  void let_go();

  pid_t pid_ = -1;
};

}  // namespace tovanix::process
