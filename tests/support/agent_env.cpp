#include "support/agent_env.hpp"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <thread>

namespace tovanix::testing {

namespace fs = std::filesystem;

namespace {
bool running_now(int pid) {
  if (::kill(pid, 0) != 0) return false;
  const std::string content = proc_stat(pid);
  const auto close = content.rfind(')');
  if (close == std::string::npos || close + 2 >= content.size()) return false;
  return content[close + 2] != 'Z' && content[close + 2] != 'X';
}
}  // namespace

void AgentEnv::SetUp() {
  std::random_device rd;
  root_ = fs::temp_directory_path() /
          ("tovanix-test-" + std::to_string(rd()) + std::to_string(::getpid()));
  home_ = root_ / "home";
  data_dir_ = root_ / "data";
  record_dir_ = root_ / "record";
  project_dir_ = root_ / "project";
  for (const auto& dir : {home_, data_dir_, record_dir_, project_dir_}) fs::create_directories(dir);

  static const std::string original_path = ::getenv("PATH") ? ::getenv("PATH") : "/usr/bin:/bin";
  const std::string path = std::string(TOVANIX_FIXTURES_DIR) + "/bin:" + original_path;
  ::setenv("PATH", path.c_str(), 1);
  ::setenv("HOME", home_.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (root_ / "xdg").c_str(), 1);
  ::setenv("FAKE_RECORD_DIR", record_dir_.c_str(), 1);
  for (const char* name :
       {"ANTHROPIC_API_KEY", "OPENAI_API_KEY", "GEMINI_API_KEY", "FAKE_SCENARIO", "FAKE_GOOD_KEY",
        "FAKE_SCENARIO_WITH_KEY", "FAKE_EXIT", "FAKE_STEP_SECONDS"}) {
    ::unsetenv(name);
  }
}

void AgentEnv::TearDown() {
  // Whatever a failed test left running must not outlive it.
  for (const int pid : recorded_pids(record_dir_)) {
    // running_now answers at once, while process_alive could wait 5 seconds per process. The pids
    // file lies under root_, so this must come before the removal.
    if (running_now(pid)) ::kill(pid, SIGKILL);
  }
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

void AgentEnv::scenario(const std::string& name) {
  ::setenv("FAKE_SCENARIO", name.c_str(), 1);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string proc_stat(int pid) {
  // A stream would throw here: reading the file of a process that ended after the open
  // fails with ESRCH.
  const int fd = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string content(4096, '\0');
  const ssize_t n = ::read(fd, content.data(), content.size());
  ::close(fd);
  content.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return content;
}

int parent_of(int pid) {
  const std::string stat = proc_stat(pid);
  const auto close = stat.rfind(") ");
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 2));
  char state = 0;
  int parent = -1;
  fields >> state >> parent;
  return parent;
}

std::vector<std::string> recorded_args(const fs::path& record_dir, int n) {
  const std::string raw = read_file(record_dir / ("args" + std::to_string(n)));
  std::vector<std::string> args;
  std::string current;
  // Each NUL ends an argument, so "a\0\0b\0" gives "a", "" and "b"; characters after the last NUL
  // are dropped.
  for (const char c : raw) {
    if (c == '\0') {
      args.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  return args;
}

std::vector<int> recorded_pids(const fs::path& record_dir) {
  // Without a pids file the stream fails at once and the result is empty.
  std::ifstream in(record_dir / "pids");
  std::vector<int> pids;
  int pid = 0;
  while (in >> pid) pids.push_back(pid);
  return pids;
}

bool process_alive(int pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (running_now(pid)) {
    if (std::chrono::steady_clock::now() > deadline) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::vector<int> group_members(int group) {
  std::vector<int> members;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = proc_stat(std::stoi(name));
    const auto close = stat.rfind(") ");
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 2));
    char state = 0;
    int parent = 0, pgrp = 0;
    fields >> state >> parent >> pgrp;
    if (pgrp == group && state != 'Z' && state != 'X') members.push_back(std::stoi(name));
  }
  return members;
}

// The count includes the descriptor the iterator itself holds open, so compare two counts rather
// than rely on one.
std::size_t open_fd_count() {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{}));
}

std::size_t thread_count() {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator{}));
}

}  // namespace tovanix::testing
