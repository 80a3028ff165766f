// Stopping a run under way (stop_agent_run, and every run when the host quits): the run
// ends with exactly one final chunk, and nothing it started outlives it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "commands/command_table.hpp"
#include "commands/process_commands.hpp"
#include "commands/warm_shell.hpp"
#include "support/loopback_http_server.hpp"
#include "support/run_harness.hpp"

namespace tovanix::commands {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using nlohmann::ordered_json;
using testing::events_of;
using testing::final_error;
using testing::process_alive;
using testing::read_file;
using testing::recorded_pids;
using testing::reply_text;
using testing::RunHarness;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

const std::string kStopped(kStoppedByUser);

class StopAgentRun : public RunHarness {
 protected:
  // Through the command table, as the user interface calls it.
  CommandOutcome stop(const std::string& response_id) {
    const json args{{"responseId", response_id}};
    CommandCall call{*host_, window_, args};
    return CommandTable::product().invoke("stop_agent_run", call);
  }

  void wait_for_text(const std::string& response_id) {
    const auto deadline = Clock::now() + 10s;
    while (reply_text(events_of(window_->events(), response_id)).empty()) {
      ASSERT_LT(Clock::now(), deadline) << "no text from " << response_id;
      std::this_thread::sleep_for(10ms);
    }
  }

  // Claude on the direct API route: a PNG and a client key.
  AgentRunRequest api_request(const std::string& response_id) {
    auto r = request("claude", response_id);
    r.attachments = std::vector<state::AttachmentInfo>{
        {"att-1", "cat.png", "image/png", 1234, "https://files.test/cat.png"}};
    r.client_api_keys = state::ClientApiKeys{.anthropic = "sk-client"};
    return r;
  }
};

TEST_F(StopAgentRun, ACommandLineRunEndsWithItsWholeProcessGroup) {
  scenario("output-then-silence");  // text, then a child that would sleep for 300 s
  ASSERT_TRUE(run_agent_stream(*host_, window_, request("claude", "cli")));
  wait_for_text("cli");
  const auto deadline = Clock::now() + 10s;
  while (recorded_pids(record_dir_).size() < 2) {  // the tool and the child it left running
    ASSERT_LT(Clock::now(), deadline);
    std::this_thread::sleep_for(10ms);
  }

  const auto stopped_at = Clock::now();
  EXPECT_EQ(stop("cli"), CommandOutcome(true));
  const auto events = window_->wait_final("cli");
  EXPECT_EQ(final_error(events_of(events, "cli")), kStopped);
  for (const int pid : recorded_pids(record_dir_)) EXPECT_FALSE(process_alive(pid)) << pid;
  runs_->wait_idle();
  EXPECT_LT(Clock::now() - stopped_at, 1s);

  // Once ended, and for an id nobody ran, there is nothing to stop.
  EXPECT_EQ(stop("cli"), CommandOutcome(false));
  EXPECT_EQ(stop("no-such-run"), CommandOutcome(false));
  EXPECT_EQ(window_->finals(), 1u);
}

TEST_F(StopAgentRun, ADirectRunEndsItsStream) {
  testing::LoopbackHttpServer api([](const testing::HttpExchange&, testing::HttpReply& reply) {
    reply.start_stream();
    reply.write("data: {\"type\":\"content_block_delta\",\"delta\":{\"text\":\"Thinking\"}}\n\n");
    reply.wait_for_close();  // and never says more
  });
  host_->providers.anthropic.origin = api.origin();
  ASSERT_TRUE(run_agent_stream(*host_, window_, api_request("api")));
  wait_for_text("api");

  const auto stopped_at = Clock::now();
  EXPECT_EQ(stop("api"), CommandOutcome(true));
  const auto events = window_->wait_final("api");
  EXPECT_EQ(reply_text(events), "Thinking");
  EXPECT_EQ(final_error(events), kStopped);
  runs_->wait_idle();  // the worker has let go of the stream
  EXPECT_LT(Clock::now() - stopped_at, 3s);
}

// A stop that comes as the run ends on its own: either the run's own final chunk or the
// stop's goes out, never both, and the stop's result says which.
TEST_F(StopAgentRun, AStopRacingTheRunsEndGivesExactlyOneFinalChunk) {
  testing::LoopbackHttpServer api([](const testing::HttpExchange&, testing::HttpReply& reply) {
    reply.start_stream();
    reply.write(
        "data: {\"type\":\"content_block_delta\",\"delta\":{\"text\":\"hi\"}}\n\n"
        "data: {\"type\":\"message_stop\"}\n\n");
  });
  host_->providers.anthropic.origin = api.origin();
  int stopped = 0, finished = 0;
  for (int i = 0; i < 60; ++i) {
    const std::string id = "race-" + std::to_string(i);
    AgentRunRequest r = i % 2 ? api_request(id) : request("custom", id);
    r.custom_command = "echo hi";
    ASSERT_TRUE(run_agent_stream(*host_, window_, r));
    std::this_thread::sleep_for(std::chrono::microseconds(200 * (i / 2)));
    const CommandOutcome result = stop(id);
    const auto events = window_->wait_final(id);
    const ordered_json error = final_error(events_of(events, id));  // checks there is one
    ASSERT_TRUE(result.has_value());
    if (*result == true) {
      EXPECT_EQ(error, kStopped) << id;
      ++stopped;
    } else {
      EXPECT_EQ(error, nullptr) << id;
      ++finished;
    }
  }
  runs_->wait_idle();
  // Nothing of any run came after its final chunk, even once every worker had ended.
  const auto all = window_->events();
  for (int i = 0; i < 60; ++i) final_error(events_of(all, "race-" + std::to_string(i)));
  EXPECT_EQ(window_->finals(), 60u);
  std::printf("stop race: %d stopped, %d finished first\n", stopped, finished);
}

// A stop, or the host quitting, while the run's shell still loads the user's profile ends
// the run at once for the user, but the profile is let load to the end: one cut short can
// leave a lock behind (pyenv's rehash lock) that holds every later shell of the user. The
// shell then ends without starting the agent.
TEST_F(StopAgentRun, AStopWhileTheProfileLoadsLetsItFinishAndStartsNoAgent) {
  struct Case {
    const char* name;
    bool warm;
    bool quit;
    bool oneshot = false;
  };
  const Case cases[] = {{"a stop, cold shell", false, false},
                        {"a stop, warm shell", true, false},
                        {"quitting, cold shell", false, true},
                        {"quitting, warm shell", true, true},
                        {"quitting, a one-shot run", false, true, true}};
  const fs::path loads = home_ / "loads", go = home_ / "go", ran = home_ / "agent-ran";
  // The profile waits for the test's word, as a slow profile would for a lock, and then
  // says something: nobody reads it any more, yet that must not end the profile.
  std::ofstream(home_ / ".bashrc") << "echo $$ >> \"$HOME/loads\"\n"
                                      "while [ ! -e \"$HOME/go\" ]; do sleep 0.02; done\n"
                                      "echo 'profile loaded'; echo 'profile warning' >&2\n"
                                      "echo finished >> \"$HOME/loads\"\n";
  const auto limits = host_->limits;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A host of its own for each case: one that quit stops every later run.
    runs_->wait_idle();
    host_.reset();
    runs_ = std::make_unique<RunTasks>();
    host_ = std::make_unique<HostContext>(*state_, *runs_);
    host_->limits = limits;
    for (const auto& f : {loads, go, ran}) fs::remove(f);
    const auto deadline = Clock::now() + 10s;
    // The run's shell, once it is in the profile: the warm shell is, before the run comes.
    const auto shell_in_profile = [&] {
      while (read_file(loads).empty()) {
        if (Clock::now() > deadline) return 0;
        std::this_thread::sleep_for(10ms);
      }
      return std::stoi(read_file(loads));
    };
    int shell = 0;
    if (c.warm) {
      host_->warm_shells = std::make_shared<WarmShells>(home_);
      host_->warm_shells->prepare();
      shell = shell_in_profile();
    }
    const std::string agent = "echo started > \"$HOME/agent-ran\"; echo hi";
    std::future<error::Result<std::string>> oneshot;
    if (c.oneshot) {
      const OneshotRequest r{.prompt = "p",
                             .project_dir = project_dir_.string(),
                             .agent_provider = "custom",
                             .custom_command = agent};
      oneshot = std::async(std::launch::async, [&, r] { return run_agent(*host_, *window_, r); });
    } else {
      auto r = request("custom", c.name);
      r.custom_command = agent;
      ASSERT_TRUE(run_agent_stream(*host_, window_, r));
    }
    if (!c.warm) shell = shell_in_profile();
    ASSERT_NE(shell, 0) << "the shell never loaded the profile";

    if (c.quit) {
      runs_->stop_all(kStoppedByQuit);
    } else {
      EXPECT_EQ(stop(c.name), CommandOutcome(true));
    }
    // The run has ended for the user, and its worker with it, while the profile loads on.
    if (c.oneshot) {
      ASSERT_EQ(oneshot.wait_for(20s), std::future_status::ready) << "it waited for the profile";
      const auto ended = oneshot.get();
      ASSERT_FALSE(ended);
      EXPECT_EQ(ended.error().display(), std::string(kStoppedByQuit));
    } else {
      EXPECT_EQ(final_error(events_of(window_->wait_final(c.name), c.name)),
                std::string(c.quit ? kStoppedByQuit : kStoppedByUser));
    }
    auto idle = std::async(std::launch::async, [&] { runs_->wait_idle(); });
    ASSERT_EQ(idle.wait_for(20s), std::future_status::ready) << "the run waited for the profile";
    EXPECT_EQ(read_file(loads).find("finished"), std::string::npos);

    std::ofstream{go};
    while (read_file(loads).find("finished") == std::string::npos) {
      ASSERT_LT(Clock::now(), deadline + 10s) << "the profile was cut short";
      std::this_thread::sleep_for(10ms);
    }
    EXPECT_FALSE(process_alive(shell));
    EXPECT_FALSE(fs::exists(ran)) << "the agent started after the stop";
    host_->warm_shells.reset();  // the next warm shell, loaded, ends with its input
  }
}

TEST_F(StopAgentRun, QuittingStopsEveryRunAtOnce) {
  scenario("silent");
  for (const char* id : {"a", "b", "c"}) {
    ASSERT_TRUE(run_agent_stream(*host_, window_, request("codex", id)));
  }
  const auto quit_at = Clock::now();
  runs_->stop_all(kStoppedByQuit);
  runs_->wait_idle();
  EXPECT_LT(Clock::now() - quit_at, 1s);
  for (const char* id : {"a", "b", "c"}) {
    EXPECT_EQ(final_error(events_of(window_->events(), id)), std::string(kStoppedByQuit)) << id;
  }
  for (const int pid : recorded_pids(record_dir_)) EXPECT_FALSE(process_alive(pid)) << pid;
}

// A one-shot run_agent ends with the host too, rather than holding the quit up to its
// time limit; so does one that comes in while the host is quitting.
TEST_F(StopAgentRun, QuittingEndsOneShotRunsToo) {
  scenario("silent");
  host_->limits.oneshot.run = std::chrono::minutes(2);
  const OneshotRequest oneshot{
      .prompt = "p", .project_dir = project_dir_.string(), .agent_provider = "codex"};
  auto under_way =
      std::async(std::launch::async, [&] { return run_agent(*host_, *window_, oneshot); });
  const auto deadline = Clock::now() + 10s;
  while (recorded_pids(record_dir_).size() < 2) {  // the tool and the child it left running
    ASSERT_LT(Clock::now(), deadline);
    std::this_thread::sleep_for(10ms);
  }

  runs_->stop_all(kStoppedByQuit);
  ASSERT_EQ(under_way.wait_for(20s), std::future_status::ready) << "the one-shot run held the quit";
  const auto ended = under_way.get();
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().display(), std::string(kStoppedByQuit));
  for (const int pid : recorded_pids(record_dir_)) EXPECT_FALSE(process_alive(pid)) << pid;

  fresh_record_dir();
  const auto late = run_agent(*host_, *window_, oneshot);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().display(), std::string(kStoppedByQuit));
  ASSERT_TRUE(run_agent_stream(*host_, window_, request("codex", "late-stream")));
  EXPECT_EQ(final_error(events_of(window_->wait_final("late-stream"), "late-stream")),
            std::string(kStoppedByQuit));
  runs_->wait_idle();
  for (const int pid : recorded_pids(record_dir_)) EXPECT_FALSE(process_alive(pid)) << pid;
}

}  // namespace
}  // namespace tovanix::commands
