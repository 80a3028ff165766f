#include "process/child_process.hpp"

#include <gtest/gtest.h>
#include <poll.h>

#include <optional>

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

TEST(ChildProcess, ExitStatusText) {
  EXPECT_EQ((ExitStatus{3, 0}.code_text()), "3");
  EXPECT_EQ((ExitStatus{std::nullopt, 9}.code_text()), "?");
  EXPECT_TRUE((ExitStatus{0, 0}.success()));
}

}  // namespace
}  // namespace tovanix::process
