// A run's reply reaches the user interface before any of its events, even when the run
// ends before the command has answered: through the headless host and the bridge alike.
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/app_paths.hpp"
#include "headless/headless_host.hpp"
#include "shell/ipc_dispatcher.hpp"
#include "support/agent_env.hpp"
#include "support/recording_window.hpp"

namespace tovanix {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

class ReplyOrder : public testing::AgentEnv {
 protected:
  // The command only echoes one word, so the run is over almost at once and its events are ready
  // well before a delayed reply.
  json run_args(const std::string& id) const {
    return {{"prompt", "p"},
            {"projectDir", project_dir_.string()},
            {"responseId", id},
            {"systemPrompt", ""},
            {"conversationContext", ""},
            {"agentProvider", "custom"},
            {"customCommand", "echo quick"}};
  }

  // Order matters here: members are initialised as declared, and host_ is built from the two above
  // it.
  state::AppState state_;
  commands::RunTasks runs_;
  commands::HostContext host_{state_, runs_};
};

// The reply is slow to go out: the run ends meanwhile.
TEST_F(ReplyOrder, HeadlessRepliesComeBeforeTheRunsEvents) {
  std::mutex mutex;
  std::vector<json> lines;
  headless::HeadlessHost host(host_, commands::CommandTable::product(), app::AppPaths(data_dir_),
                              [&](const std::string& line) {
                                json value = json::parse(line);
                                // Only the reply carries "ok". The sleep comes before the lock is
                                // taken, so an event sent during those 300 ms could still be
                                // stored first and would show up as a wrong order.
                                if (value.contains("ok")) std::this_thread::sleep_for(300ms);
                                std::scoped_lock lock(mutex);
                                lines.push_back(std::move(value));
                              });
  host.handle_line(json{{"id", 1}, {"cmd", "run_agent_stream"}, {"args", run_args("r1")}}.dump());
  // The lines are read without the lock below, so the host has to be idle first.
  host.wait_idle();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], (json{{"id", 1}, {"ok", true}, {"result", nullptr}}));
  EXPECT_EQ(lines[1]["payload"]["chunk"], "quick\n");
  EXPECT_EQ(lines[2]["payload"]["done"], true);
}

TEST_F(ReplyOrder, BridgeRepliesComeBeforeTheRunsEvents) {
  auto window = std::make_shared<testing::RecordingWindow>(data_dir_);
  shell::IpcDispatcher dispatcher(host_, commands::CommandTable::product(), {});
  // Carries the count out of the reply callback. The get() below blocks until the callback has
  // run, so the check cannot come too early.
  std::promise<std::size_t> events_at_reply;
  dispatcher.dispatch(json{{"cmd", "run_agent_stream"}, {"args", run_args("r1")}}.dump(), window,
                      [&](const commands::CommandOutcome& outcome) {
                        EXPECT_TRUE(outcome.has_value());
                        // Gives the run time to end, so an event let through ahead of the reply
                        // would already be counted.
                        std::this_thread::sleep_for(300ms);
                        events_at_reply.set_value(window->events().size());
                      });
  EXPECT_EQ(events_at_reply.get_future().get(), 0u);
  const auto events = window->wait_final("r1");
  EXPECT_EQ(testing::reply_text(events), "quick\n");
  EXPECT_EQ(testing::final_error(events), nullptr);
  dispatcher.wait_idle();
  runs_.wait_idle();
}

}  // namespace
}  // namespace tovanix
