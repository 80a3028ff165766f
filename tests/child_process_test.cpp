#include "process/child_process.hpp"

#include <gtest/gtest.h>
#include <poll.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "support/agent_env.hpp"

namespace tovanix::process {
namespace {

// Blocks until the process has exited, without collecting its status.
void wait_exited(const ChildProcess& child) {
  pollfd pfd{child.exit_fd(), POLLIN, 0};
  ASSERT_EQ(::poll(&pfd, 1, 10000), 1);
}

TEST(ChildProcess, AMovedFromHandleNeverTakesTheExitStatus) {
  auto spawned = ChildProcess::spawn({.program = "bash", .args = {"-c", "exit 7"}});
  ASSERT_TRUE(spawned) << spawned.error();
  std::optional<ChildProcess> moved_from(std::move(*spawned));
  ChildProcess owner = std::move(*moved_from);
  wait_exited(owner);
  // Destroyed after the exit: it must leave the status to the owner.
  moved_from.reset();
  ChildProcess reassigned = std::move(owner);
  owner = std::move(reassigned);
  const auto status = owner.wait_for(std::chrono::seconds(5));
  ASSERT_TRUE(status) << status.error();
  ASSERT_TRUE(status->has_value());
  EXPECT_EQ((*status)->code, 7);
}

// A guarded group's guard is the host's child: however the run ends, it is collected, never
// left behind as a zombie (nor running on).
TEST(ChildProcess, AGuardIsReapedHoweverTheRunEnds) {
  struct Case {
    const char* name;
    const char* script;
    std::function<void(ChildProcess&)> end;
  };
  const Case cases[] = {
      {"killed", "sleep 600", [](ChildProcess& c) { c.kill_group(); }},
      {"exited by itself", "exit 3",
       [](ChildProcess& c) {
         const auto status = c.wait_for(std::chrono::seconds(10));
         ASSERT_TRUE(status && *status);
         EXPECT_EQ((*status)->code, 3);
       }},
      // Held back at its gate: only the guard is signalled; the shell ends by itself.
      {"held back", "sleep 0.3; IFS= read -r -n 1 -u 19 t; [ \"$t\" = g ] || exit 0; sleep 600",
       [](ChildProcess& c) { stop_child(std::move(c)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto spawned = ChildProcess::spawn(
        {.program = "bash", .args = {"-c", c.script}, .start_gate = true, .guard_group = true});
    ASSERT_TRUE(spawned) << spawned.error();
    const int shell = spawned->pid();
    // The guard is the group's one member besides the shell and what the shell started.
    std::vector<int> guards = testing::group_members(shell);
    std::erase_if(guards,
                  [shell](int pid) { return pid == shell || testing::parent_of(pid) == shell; });
    ASSERT_EQ(guards.size(), 1u);
    c.end(*spawned);
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(guards[0])));
  }
}

TEST(ChildProcess, ExitStatusText) {
  EXPECT_EQ((ExitStatus{3, 0}.code_text()), "3");
  EXPECT_EQ((ExitStatus{std::nullopt, 9}.code_text()), "?");
  EXPECT_TRUE((ExitStatus{0, 0}.success()));
}

}  // namespace
}  // namespace tovanix::process
