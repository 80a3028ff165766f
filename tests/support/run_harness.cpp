/*
 * Sets up the state, task list, host context and recording window for each test, and drives one
 * agent run from start to final chunk.
 */
#include "support/run_harness.hpp"

namespace tovanix::testing {

using namespace std::chrono_literals;

void RunHarness::SetUp() {
  AgentEnv::SetUp();
  state_ = std::make_unique<state::AppState>();
  runs_ = std::make_unique<commands::RunTasks>();
  host_ = std::make_unique<commands::HostContext>(*state_, *runs_);
  // These limits are far below the 60 seconds wait_final() allows by default.
  host_->limits.stream = {
      .first_output = 3s, .idle = 1500ms, .exit = 1500ms, .stderr_grace = 500ms};
  host_->limits.oneshot = {.run = 3s, .drain = 500ms};
  window_ = std::make_shared<RecordingWindow>(data_dir_);
}

void RunHarness::TearDown() {
  // Waits for the runs before the base class tears down the environment they were started in.
  runs_->wait_idle();
  AgentEnv::TearDown();
}

commands::AgentRunRequest RunHarness::request(const std::string& provider,
                                              const std::string& response_id) {
  commands::AgentRunRequest r;
  r.prompt = "Say hello";
  r.project_dir = project_dir_.string();
  r.response_id = response_id;
  r.agent_provider = provider;
  return r;
}

std::vector<RecordedEvent> RunHarness::run(commands::AgentRunRequest request) {
  // Copied first, because the request is moved away in the next statement.
  const std::string id = request.response_id;
  auto started = commands::run_agent_stream(*host_, window_, std::move(request));
  EXPECT_TRUE(started) << (started ? "" : started.error().display());
  if (!started) return {};
  auto events = window_->wait_final(id);
  // The events were copied before this wait, so one emitted later is missing from the result.
  runs_->wait_idle();
  return events;
}

}  // namespace tovanix::testing
