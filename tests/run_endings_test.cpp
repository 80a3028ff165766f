// However a command-line run ends, nothing of it stays behind: no process of its group,
// no MCP file with the agent's key, no descriptor or thread in the host.
#include <gtest/gtest.h>

#include <fstream>

#include "support/run_harness.hpp"

namespace tovanix::commands {
namespace {

using nlohmann::ordered_json;
using testing::final_error;
using testing::process_alive;
using testing::read_file;
using testing::recorded_args;
using testing::recorded_pids;
using testing::RunHarness;

class RunEndings : public RunHarness {
 protected:
  // Replaces the whole settings, so whatever is not set here is at its default.
  void with_settings_key(const std::string& key) {
    auto settings = state::AppSettings::defaults();
    settings.anthropic_api_key = key;
    settings.api_base_url = "http://127.0.0.1:9/";
    state_->replace_settings(settings);
  }
};

TEST_F(RunEndings, NoProcessAndNoMcpFileOutliveTheRun) {
  struct Case {
    const char* name;
    const char* scenario;
    const char* retry_scenario;  // with the settings key, after an expired login
    ordered_json error;
  };
  // Cases without a retry scenario make one attempt. In the last three the login expires first and
  // the second attempt runs the named scenario, so the clean-up is also checked after a retry that
  // succeeds, one that stays silent and one that does not exit.
  const std::vector<Case> cases = {
      {"success", "ok", nullptr, nullptr},
      {"failure", "stderr-fail", nullptr,
       "Agent process exited with code 1\nTypeError: cannot read "
       "properties of undefined\nfatal: the request failed"},
      {"first-output time-out", "silent", nullptr, "Agent timed out (no output for 5 minutes)"},
      {"idle time-out", "output-then-silence", nullptr, nullptr},
      {"exit time-out", "exit-lingers", nullptr, "Agent process timed out"},
      {"outdated-CLI abort", "too-old-reply", nullptr,
       "Your Claude Code CLI is too old for the current model — run `claude update` on this "
       "machine, then try again."},
      {"background child on stderr", "background-holds-stderr", nullptr, nullptr},
      {"fallback success", "expired", "ok", nullptr},
      {"fallback time-out", "expired", "silent", "Agent timed out on fallback retry"},
      {"fallback exit time-out", "expired", "exit-lingers",
       "Agent process timed out on fallback retry"},
  };
  ::setenv("FAKE_GOOD_KEY", "sk-settings", 1);
  with_settings_key("sk-settings");
  int n = 0;
  for (const Case& c : cases) {
    fresh_record_dir();
    scenario(c.scenario);
    // The variable stays set for the cases that follow. Those that depend on it come last, and
    // each sets it anew.
    if (c.retry_scenario) ::setenv("FAKE_SCENARIO_WITH_KEY", c.retry_scenario, 1);
    auto r = request("claude", "ending-" + std::to_string(n++));
    // The prefix tx_ makes the key acceptable; without an accepted key there would be no MCP file
    // to check.
    r.network_key = "tx_agent_key";
    EXPECT_EQ(final_error(run(r)), c.error) << c.name;

    // The tool saw its MCP file, owner-only, and the file is gone now.
    const std::string mcp_path = read_file(record_dir_ / "mcp0");
    EXPECT_TRUE(mcp_path.ends_with(".json")) << c.name << ": " << mcp_path;
    EXPECT_EQ(read_file(record_dir_ / "mcp-mode0"), "600\n") << c.name;
    EXPECT_FALSE(std::filesystem::exists(mcp_path)) << c.name;
    // Both attempts were given the same path, so the file has to outlive the first attempt and may
    // be removed only after the second.
    if (c.retry_scenario) EXPECT_EQ(read_file(record_dir_ / "mcp1"), mcp_path) << c.name;

    const auto pids = recorded_pids(record_dir_);
    // Without this the loop below would pass by checking nothing.
    EXPECT_FALSE(pids.empty()) << c.name;
    for (const int pid : pids) EXPECT_FALSE(process_alive(pid)) << c.name << ": pid " << pid;
  }
}

TEST_F(RunEndings, NetworkToolsOnlyForAClaudeRunThatMayAct) {
  struct Case {
    const char* provider;
    std::optional<std::string> key;
    std::optional<std::string> capability;
    std::optional<std::string> mode;
    bool tools;
  };
  // Each refused case breaks one condition: the key has to start with "tx_", the capability must
  // not be readonly, the mode must not be plan and the provider has to be Claude.
  const std::vector<Case> cases = {
      {"claude", "tx_k", std::nullopt, std::nullopt, true},
      {"claude", "tx_k", "full", std::nullopt, true},
      {"claude", "k_tx", std::nullopt, std::nullopt, false},
      {"claude", "tx", std::nullopt, std::nullopt, false},
      {"claude", "tx_k", "readonly", std::nullopt, false},
      {"claude", "tx_k", std::nullopt, "plan", false},
      {"codex", "tx_k", std::nullopt, std::nullopt, false},
  };
  // No fallback key is wanted here, but the call also sets the base address that the expected MCP
  // content is built on.
  with_settings_key("");
  int n = 0;
  for (const Case& c : cases) {
    fresh_record_dir();
    auto r = request(c.provider, "tools-" + std::to_string(n++));
    r.network_key = c.key;
    r.capability = c.capability;
    r.execution_mode = c.mode;
    EXPECT_EQ(final_error(run(r)), nullptr);
    const auto args = recorded_args(record_dir_);
    const bool names_tools = std::ranges::find(args, "--mcp-config") != args.end();
    // n has already moved on, so a failure prints the case's number counted from 1.
    EXPECT_EQ(names_tools, c.tools) << n;
    // The tool writes "<unset>" when it was given no MCP path. The argument and the environment
    // have to agree, or the tool would have half of the set-up.
    EXPECT_EQ(read_file(record_dir_ / "mcp0") != "<unset>", c.tools) << n;
    if (c.tools) {
      // Both sides are parsed first, so the order of the keys and the spacing do not matter.
      EXPECT_EQ(
          nlohmann::json::parse(read_file(record_dir_ / "mcp-content0")),
          nlohmann::json::parse(
              R"({"mcpServers":{"tovanix":{"headers":{"Authorization":"Bearer tx_k"},"type":"http","url":"http://127.0.0.1:9/mcp"}}})"));
    }
  }
}

TEST_F(RunEndings, UnwritableMcpFileRunsWithoutNetworkTools) {
  // The data directory is a file, so the mcp folder cannot be made.
  const auto blocked = root_ / "blocked";
  { std::ofstream(blocked) << "x"; }
  // The window supplies the data directory, so a new one that points at the plain file makes
  // writing the MCP file fail.
  window_ = std::make_shared<testing::RecordingWindow>(blocked);
  auto r = request("claude");
  r.network_key = "tx_k";
  // Losing the network tools must not cost the user the reply: the run still ends without an
  // error.
  EXPECT_EQ(final_error(run(r)), nullptr);
  const auto args = recorded_args(record_dir_);
  EXPECT_EQ(std::ranges::find(args, "--mcp-config"), args.end());
  EXPECT_EQ(read_file(record_dir_ / "mcp0"), "<unset>");
}

TEST_F(RunEndings, TwoHundredRunsLeaveDescriptorsAndThreadsWhereTheyStarted) {
  // One run first, so lazily made things (loggers, thread-locals) exist before counting.
  run(request("codex", "warm-up"));
  // Counted after the warm-up. What that first run creates and keeps is part of the starting point
  // and does not look like a leak.
  const std::size_t fds = testing::open_fd_count();
  const std::size_t threads = testing::thread_count();
  const std::vector<const char*> scenarios = {"ok", "stderr-fail", "text-then-fail", "signalled"};
  for (int i = 0; i < 200; ++i) {
    // Four scenarios and two providers in step: Claude gets "ok" and "text-then-fail" at even i,
    // codex gets "stderr-fail" and "signalled" at odd i, 50 runs of each pair.
    scenario(scenarios[i % scenarios.size()]);
    run(request(i % 2 ? "codex" : "claude", "many-" + std::to_string(i)));
  }
  // The 200 runs and the warm-up, each with one final chunk.
  EXPECT_EQ(window_->finals(), 201u);
  // Equality leaves no slack: a single descriptor lost in any of the runs fails the test, and one
  // lost in each would show as 200 more.
  EXPECT_EQ(testing::open_fd_count(), fds);
  EXPECT_EQ(testing::thread_count(), threads);
}

}  // namespace
}  // namespace tovanix::commands
