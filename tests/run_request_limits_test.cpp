// Requests whose texts cannot reach a command-line tool whole are refused with a clear
// text before anything starts, never cut short.
#include <gtest/gtest.h>

#include "commands/process_commands.hpp"
#include "support/run_harness.hpp"

namespace tovanix::commands {
namespace {

using nlohmann::ordered_json;
using testing::final_error;
using testing::read_file;
using testing::RunHarness;

class RunRequestLimits : public RunHarness {};

TEST_F(RunRequestLimits, NulCharactersAreRefused) {
  const std::string nul("a\0b", 3);
  struct Case {
    const char* field;
    void (*set)(AgentRunRequest&, const std::string&);
  };
  const Case cases[] = {
      {"prompt", [](AgentRunRequest& r, const std::string& t) { r.prompt = t; }},
      {"project_dir", [](AgentRunRequest& r, const std::string& t) { r.project_dir = t; }},
      {"system_prompt", [](AgentRunRequest& r, const std::string& t) { r.system_prompt = t; }},
      {"conversation_context",
       [](AgentRunRequest& r, const std::string& t) { r.conversation_context = t; }},
      {"custom_command",
       [](AgentRunRequest& r, const std::string& t) {
         r.agent_provider = "custom";
         r.custom_command = t;
       }},
      {"the client API key",
       [](AgentRunRequest& r, const std::string& t) {
         r.client_api_keys = state::ClientApiKeys{.anthropic = t};
       }},
  };
  for (const Case& c : cases) {
    auto r = request("claude", c.field);
    c.set(r, nul);
    const auto started = run_agent_stream(*host_, window_, r);
    ASSERT_FALSE(started) << c.field;
    EXPECT_EQ(started.error().display(),
              std::string(c.field) + " must not contain a NUL character");
  }
  EXPECT_TRUE(window_->events().empty());
  EXPECT_FALSE(std::filesystem::exists(record_dir_ / "args0"));

  const OneshotRequest oneshot{.prompt = nul, .project_dir = project_dir_.string()};
  EXPECT_EQ(run_agent(*host_, *window_, oneshot).error().display(),
            "prompt must not contain a NUL character");
}

// A saved key is not part of the request; the retry that would carry it cut short fails
// with a text that names the variable and never shows the key.
TEST_F(RunRequestLimits, ASavedKeyWithANulFailsTheRetryClearly) {
  scenario("expired");
  auto settings = state::AppSettings::defaults();
  settings.anthropic_api_key = std::string("sk-\0tail", 8);
  state_->replace_settings(settings);
  EXPECT_EQ(final_error(run(request("claude"))),
            "Auth fallback retry failed to spawn: Shell error: Failed to spawn bash: the "
            "environment variable ANTHROPIC_API_KEY contains a NUL character");
}

}  // namespace
}  // namespace tovanix::commands
