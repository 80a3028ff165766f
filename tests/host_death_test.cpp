// The host dying, SIGKILL included, takes every agent run it started with it: the shell, the
// agent and whatever they left running, however the run was started.
#include <gtest/gtest.h>
#include <signal.h>

#include <cctype>
#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "process/child_process.hpp"
#include "process/line_reader.hpp"
#include "support/agent_env.hpp"

namespace tovanix::headless {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;
using testing::group_members;
using testing::read_file;

// Each line of `text` that holds a number.
std::vector<int> numbers_in(const std::string& text) {
  std::istringstream in(text);
  std::vector<int> out;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) {
      out.push_back(std::stoi(line));
    }
  }
  return out;
}

// Running and not a zombie: an ended process nobody has reaped yet counts as gone.
bool running(int pid) {
  const std::string stat = testing::proc_stat(pid);
  const auto state = stat.rfind(") ");
  return state != std::string::npos && stat[state + 2] != 'Z' && stat[state + 2] != 'X';
}

class HostDeath : public testing::AgentEnv {
 protected:
  void TearDown() override {
    if (host_) host_->kill_group();
    AgentEnv::TearDown();
  }

  // The profile every shell loads: it records its pid, so a test sees which shell ran.
  void profile(const std::string& text) { std::ofstream(home_ / ".bashrc") << text; }

  void start_host() {
    process::SpawnOptions options;
    options.program = TOVANIX_BINARY;
    options.args = {"--headless"};
    options.pipe_stdin = true;
    options.pipe_stderr = false;
    auto started = process::ChildProcess::spawn(options);
    ASSERT_TRUE(started) << started.error();
    host_.emplace(std::move(*started));
    requests_ = host_->take_stdin();
    replies_.emplace(host_->take_stdout());
  }

  void send(const json& request) {
    const std::string line = request.dump() + "\n";
    ASSERT_EQ(::write(requests_.get(), line.data(), line.size()),
              static_cast<ssize_t>(line.size()));
  }

  // The host's reply to request `id`.
  json reply(int id) {
    std::string line;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline) {
      if (replies_->next_line(line, std::chrono::seconds(1)) == process::LineReader::Status::End) {
        break;
      }
      if (line.empty()) continue;
      json value = json::parse(line, nullptr, false);
      if (value.contains("id") && value["id"] == id) return value;
    }
    ADD_FAILURE() << "no reply to request " << id;
    return json{};
  }

  // The numbers a file holds once it holds `count` of them.
  std::vector<int> await_numbers(const std::filesystem::path& file, std::size_t count) {
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline) {
      const auto found = numbers_in(read_file(file));
      if (found.size() >= count) return found;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << file << " never held " << count << " pids";
    return numbers_in(read_file(file));
  }

  void kill_host() {
    ASSERT_EQ(::kill(host_->pid(), SIGKILL), 0);
    const auto reaped = host_->wait_for(std::chrono::seconds(5));
    ASSERT_TRUE(reaped && *reaped);
    host_.reset();
  }

  json custom_run(const std::string& cmd, int id, const std::string& command) const {
    json args = {{"prompt", "p"},
                 {"projectDir", project_dir_.string()},
                 {"agentProvider", "custom"},
                 {"customCommand", command}};
    if (cmd == "run_agent_stream") {
      args.update({{"responseId", "r" + std::to_string(id)},
                   {"systemPrompt", ""},
                   {"conversationContext", ""}});
    }
    return {{"id", id}, {"cmd", cmd}, {"args", args}};
  }

  std::optional<process::ChildProcess> host_;
  process::UniqueFd requests_;
  std::optional<process::LineReader> replies_;
};

// Writes its shell's pid and that of a grandchild left in the background, then keeps running.
constexpr const char* kLingeringAgent =
    "sleep 600 & echo $! >> \"$FAKE_RECORD_DIR/pids\"; echo $$ >> \"$FAKE_RECORD_DIR/pids\"; "
    "echo started; wait";
constexpr const char* kRecordingProfile = "echo $$ >> \"$HOME/loads\"\n";

TEST_F(HostDeath, EveryRunItStartedEndsWithin5Seconds) {
  enum class Start { Cold, Warm, OneShot };
  struct Case {
    const char* name;
    Start start;
  };
  const Case cases[] = {
      {"a cold shell", Start::Cold},
      {"a warm shell", Start::Warm},
      {"a one-shot run", Start::OneShot},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(record_dir_ / "pids");
    std::filesystem::remove(home_ / "loads");
    profile(kRecordingProfile);
    start_host();
    // The host's first warm shell has loaded the profile, so a run can take it.
    const int warm_pid = await_numbers(home_ / "loads", 1).at(0);
    if (c.start == Start::Cold) {
      // A later profile makes the waiting shell stale: the run starts a shell of its own.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      profile(std::string(kRecordingProfile) + "# changed\n");
    }
    send(custom_run(c.start == Start::OneShot ? "run_agent" : "run_agent_stream", 1,
                    kLingeringAgent));
    const std::vector<int> pids = await_numbers(record_dir_ / "pids", 2);
    ASSERT_EQ(pids.size(), 2u);
    const int shell = pids[1];
    if (c.start == Start::Warm) EXPECT_EQ(shell, warm_pid);
    if (c.start == Start::Cold) EXPECT_NE(shell, warm_pid);
    // The run's guard is in its group beside the shell and the grandchild.
    EXPECT_GE(group_members(shell).size(), 3u);

    kill_host();
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    const auto all_gone = [&] {
      for (const int pid : pids) {
        if (running(pid)) return false;
      }
      return group_members(shell).empty();
    };
    while (!all_gone() && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(all_gone()) << "left running: " << ::testing::PrintToString(group_members(shell));
    // A shell still waiting for a run is never killed, but with the host gone it ends too.
    for (const int pid : numbers_in(read_file(home_ / "loads"))) {
      EXPECT_FALSE(testing::process_alive(pid)) << "shell " << pid;
    }
  }
}

// A run whose shell is still loading the profiles when the host dies is not cut short there
// (a profile killed halfway can leave a lock behind): the shell loads to the end, then ends
// at its start gate without starting the agent.
TEST_F(HostDeath, AShellStillLoadingItsProfilesFinishesThemAndNeverStartsTheAgent) {
  profile(
      "echo $$ >> \"$HOME/loads\"\n"
      "sleep 1.5\n"
      "echo finished $$ >> \"$HOME/loads\"\n");
  start_host();
  const int shell = await_numbers(home_ / "loads", 1).at(0);
  // The run takes the shell while it still loads; the reply comes once it is started.
  send(custom_run("run_agent_stream", 1, "touch \"$FAKE_RECORD_DIR/started\"; sleep 600"));
  ASSERT_EQ(reply(1).value("ok", false), true);
  ASSERT_EQ(read_file(home_ / "loads").find("finished"), std::string::npos)
      << "the profile loaded before the host was killed; nothing is shown";
  kill_host();

  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (!group_members(shell).empty() && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(group_members(shell).empty());
  EXPECT_NE(read_file(home_ / "loads").find("finished " + std::to_string(shell)),
            std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(record_dir_ / "started"));
}

}  // namespace
}  // namespace tovanix::headless
