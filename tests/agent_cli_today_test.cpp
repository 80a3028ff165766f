// The agent CLIs as they are today, from what they printed when run logged out (recorded
// in tests/fixtures/cli): each run ends as an expired login with the guidance, and with a
// saved key the fallback runs with the key where the tool reads it.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "commands/process_commands.hpp"
#include "support/run_harness.hpp"

namespace tovanix::commands {
namespace {

using nlohmann::ordered_json;
using testing::final_error;
using testing::read_file;
using testing::reply_text;
using testing::RunHarness;

struct Tool {
  const char* provider;
  int exit_code;
  const char* hint;
  const char* last_line;  // what the tool said last, kept in the failure's summary
  const char* key_file;   // where the fake tool records the key it would use
};

const Tool kTools[] = {
    {"claude", 1, "Run `claude auth login` to restore local auth",
     "Not logged in · Please run /login", "key"},
    {"codex", 1, "Run `codex login` to restore local auth",
     "Error: Not logged in. Run `codex login` or set CODEX_API_KEY.", "codex-key"},
    {"gemini", 41, "Run `gemini` in a terminal and sign in to restore local auth",
     "GEMINI_API_KEY, GOOGLE_GENAI_USE_VERTEXAI, GOOGLE_GENAI_USE_GCA", "key"},
};

class AgentCliToday : public RunHarness {
 protected:
  void save_keys(const std::string& key) {
    auto settings = state::AppSettings::defaults();
    settings.anthropic_api_key = settings.openai_api_key = settings.google_api_key = key;
    state_->replace_settings(settings);
  }
};

bool has_session(const std::vector<testing::RecordedEvent>& events) {
  return std::ranges::find(events, "agent-session", &testing::RecordedEvent::name) != events.end();
}

TEST_F(AgentCliToday, LoggedOutIsAnExpiredLoginWithTheGuidance) {
  scenario("logged-out");
  for (const Tool& t : kTools) {
    const auto events = run(request(t.provider, t.provider));
    EXPECT_EQ(reply_text(events), "") << t.provider << ": the tool's error is not a reply";
    // Claude Code names a session in its first line even logged out; that session never
    // ran, and resuming it would fail the next turn.
    EXPECT_FALSE(has_session(events)) << t.provider;
    const ordered_json error = final_error(events);
    ASSERT_TRUE(error.is_string()) << t.provider;
    const std::string text = error.get<std::string>();
    EXPECT_TRUE(text.starts_with(fmt::format(
        "Agent auth expired (exit code {}). {} or add a fallback API key in Settings.\n",
        t.exit_code, t.hint)))
        << text;
    EXPECT_TRUE(text.ends_with(t.last_line)) << text;
  }
}

TEST_F(AgentCliToday, LoggedOutWithASavedKeyRetriesWithItWhereTheToolReadsIt) {
  scenario("logged-out");
  ::setenv("FAKE_GOOD_KEY", "sk-saved", 1);
  save_keys("sk-saved");
  for (const Tool& t : kTools) {
    fresh_record_dir();
    const auto events = run(request(t.provider, t.provider));
    const auto notice =
        std::ranges::find(events, "agent-auth-fallback", &testing::RecordedEvent::name);
    ASSERT_NE(notice, events.end()) << t.provider;
    EXPECT_EQ(notice->payload["message"],
              std::string("CLI auth expired — using fallback API key. ") + t.hint);
    EXPECT_FALSE(reply_text(events).empty()) << t.provider;
    EXPECT_FALSE(reply_text(events).starts_with("Not logged in")) << t.provider;
    EXPECT_EQ(final_error(events), nullptr) << t.provider;
    EXPECT_FALSE(has_session(events)) << t.provider << ": the logged-out attempt's session";
    EXPECT_EQ(read_file(record_dir_ / (std::string(t.key_file) + "0")), "") << t.provider;
    EXPECT_EQ(read_file(record_dir_ / (std::string(t.key_file) + "1")), "sk-saved") << t.provider;
  }
}

// After minutes of retries Claude Code gives up; that is no login problem, and no key is
// tried.
TEST_F(AgentCliToday, ClaudeWithTheApiUnreachableFailsWithItsOwnText) {
  scenario("api-unreachable");
  save_keys("sk-saved");
  const auto events = run(request("claude"));
  EXPECT_EQ(reply_text(events), "");
  EXPECT_EQ(final_error(events),
            "Agent process exited with code 1\nAPI Error: Can't reach the API server — check "
            "your internet or DNS (ENOTFOUND)");
  // Not a login failure: the session is the conversation to go on with.
  const auto session = std::ranges::find(events, "agent-session", &testing::RecordedEvent::name);
  ASSERT_NE(session, events.end());
  EXPECT_EQ(session->payload["sessionId"], "c99acc00-0d6d-45f4-b0dc-4bf8b6e130fd");
  EXPECT_FALSE(std::filesystem::exists(record_dir_ / "args1"));
}

// Gemini CLI refuses every folder not trusted in its own terminal sign-in (exit 55).
TEST_F(AgentCliToday, GeminiRunsAreTrustedInTheAgentsFolder) {
  ::setenv("FAKE_GEMINI_NEEDS_TRUST", "1", 1);
  const auto events = run(request("gemini"));
  EXPECT_EQ(final_error(events), nullptr);
  EXPECT_TRUE(reply_text(events).starts_with("First line of the gemini reply."));
  EXPECT_EQ(read_file(record_dir_ / "gemini-trust0"), "true");

  fresh_record_dir();
  const OneshotRequest oneshot{
      .prompt = "p", .project_dir = project_dir_.string(), .agent_provider = "gemini"};
  EXPECT_TRUE(run_agent(*host_, *window_, oneshot));
  EXPECT_EQ(read_file(record_dir_ / "gemini-trust0"), "true");
  ::unsetenv("FAKE_GEMINI_NEEDS_TRUST");
}

}  // namespace
}  // namespace tovanix::commands
