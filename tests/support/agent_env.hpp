#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tovanix::testing {

// A test's private world for agent runs: a temporary HOME (no shell profiles), a data
// directory, a record directory for the fake tools, and the fixture tools first on PATH.
class AgentEnv : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Selects what the fake tools do.
  static void scenario(const std::string& name);

  std::filesystem::path root_;
  std::filesystem::path home_;
  std::filesystem::path data_dir_;
  std::filesystem::path record_dir_;
  std::filesystem::path project_dir_;
};

std::string read_file(const std::filesystem::path& path);
// The /proc stat line of a process, empty once it has gone.
std::string proc_stat(int pid);
// The parent of a process, -1 once it has gone.
int parent_of(int pid);
// The NUL-separated arguments that the fake tool recorded for its n-th start.
std::vector<std::string> recorded_args(const std::filesystem::path& record_dir, int n = 0);
// Every pid the fake tools recorded (their shells and the children they left behind).
std::vector<int> recorded_pids(const std::filesystem::path& record_dir);
// Whether a process still runs (a zombie counts as ended). A killed process takes a
// moment to die, so this waits up to a few seconds for it to go.
bool process_alive(int pid);
// The live processes of a process group (zombies not counted).
std::vector<int> group_members(int group);
// Open descriptors and threads of this process.
std::size_t open_fd_count();
std::size_t thread_count();

}  // namespace tovanix::testing
