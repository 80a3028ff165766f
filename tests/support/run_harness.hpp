#pragma once

#include <memory>
#include <string>
#include <vector>

#include "commands/host_context.hpp"
#include "commands/process_commands.hpp"
#include "support/agent_env.hpp"
#include "support/recording_window.hpp"

namespace tovanix::testing {

// Agent runs against the fake tools, with short time-outs.
class RunHarness : public AgentEnv {
 protected:
  void SetUp() override;
  void TearDown() override;

  commands::AgentRunRequest request(const std::string& provider,
                                    const std::string& response_id = "r1");
  // Starts the run and waits for its final chunk; returns the run's events.
  std::vector<RecordedEvent> run(commands::AgentRunRequest request);
  // Empties the folder where the fake tools record their calls.
  void fresh_record_dir() {
    std::filesystem::remove_all(record_dir_);
    std::filesystem::create_directories(record_dir_);
  }

  std::unique_ptr<state::AppState> state_;
  std::unique_ptr<commands::RunTasks> runs_;
  std::unique_ptr<commands::HostContext> host_;
  std::shared_ptr<RecordingWindow> window_;
};

}  // namespace tovanix::testing
