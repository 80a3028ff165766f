// Requests whose texts cannot reach a command-line tool whole: NUL characters, and
// prompts longer than one command-line argument may be. They are refused with a clear
// text before anything starts, never cut short or failed with a raw system text.
#include <fmt/format.h>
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

// One argument or environment entry holds at most 128 KiB with its name and NUL. The prompt
// that just fits reaches the tool whole; one byte more is refused with the limit named.
TEST_F(RunRequestLimits, PromptsLongerThanOneArgumentAreRefusedClearly) {
  struct Case {
    const char* provider;
    std::size_t system_bytes;
    std::size_t max_prompt;
  };
  const Case cases[] = {
      {"claude", 0, 131056},
      {"claude", 5000, 131056},  // Claude takes the system prompt as its own argument
      {"codex", 0, 131056},
      {"gemini", 1000, 131072 - 1000 - 3},  // "$TOVANIX_SYSTEM\n\n$TOVANIX_PROMPT"
      {"custom", 0, 131056},
  };
  int n = 0;
  for (const Case& c : cases) {
    for (const std::size_t size : {c.max_prompt, c.max_prompt + 1}) {
      std::filesystem::remove_all(record_dir_);
      std::filesystem::create_directories(record_dir_);
      auto r = request(c.provider, "long-" + std::to_string(n++));
      r.prompt = std::string(size, 'x');
      r.system_prompt = std::string(c.system_bytes, 's');
      if (std::string(c.provider) == "custom") r.custom_command = "claude {prompt}";
      const auto started = run_agent_stream(*host_, window_, r);
      if (size == c.max_prompt) {
        ASSERT_TRUE(started) << c.provider << ": " << started.error().display();
        EXPECT_EQ(final_error(window_->wait_final(r.response_id)), nullptr) << c.provider;
        EXPECT_EQ(read_file(record_dir_ / "prompt0").size(), size) << c.provider;
      } else {
        ASSERT_FALSE(started) << c.provider;
        EXPECT_EQ(started.error().display(),
                  fmt::format("The message is too long for a command-line agent: {} bytes with its "
                              "conversation context, and at most {} bytes fit in a command-line "
                              "argument. Shorten it and try again.",
                              size, c.max_prompt));
      }
    }
  }
  runs_->wait_idle();

  auto r = request("claude", "long-instructions");
  r.system_prompt = std::string(131057, 's');
  EXPECT_EQ(run_agent_stream(*host_, window_, r).error().display(),
            "The agent's instructions are too long for a command-line agent: 131057 bytes, and at "
            "most 131056 bytes fit in a command-line argument. Shorten them in the agent's "
            "settings.");

  const OneshotRequest oneshot{.prompt = std::string(131057, 'x'),
                               .project_dir = project_dir_.string()};
  EXPECT_TRUE(run_agent(*host_, *window_, oneshot)
                  .error()
                  .display()
                  .starts_with("The message is too long for a command-line agent: 131057 bytes"));
}

}  // namespace
}  // namespace tovanix::commands
