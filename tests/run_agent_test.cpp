/*
 * Runs agents through the one-shot command, which returns the whole output or an error to its
 * caller instead of sending events. Each test builds a request for a scripted tool or a shell
 * command, calls run_agent and compares the result, then reads the record directory where the keys
 * or processes of the tool matter. The cases cover how output and failures are worded, when an
 * expired login is tried again, and that processes do not outlive the call.
 */
#include <gtest/gtest.h>

#include "agent_providers/failure_classifiers.hpp"
#include "app/window.hpp"
#include "support/run_harness.hpp"

namespace tovanix::commands {
namespace {

using testing::process_alive;
using testing::read_file;
using testing::recorded_pids;

class RunAgent : public testing::RunHarness {
 protected:
  // The least a request needs. The prompt turns up again in the case below that echoes {prompt} to
  // standard error.
  OneshotRequest oneshot(const std::string& provider) {
    OneshotRequest r;
    r.prompt = "Summarise";
    r.project_dir = project_dir_.string();
    r.agent_provider = provider;
    return r;
  }
};

TEST_F(RunAgent, ReturnsTheWholeOutputOrTheFailure) {
  struct Case {
    const char* provider;
    const char* scenario;
    std::optional<std::string> custom;
    std::expected<std::string, std::string> outcome;
  };
  // A byte that is not valid UTF-8 comes back as U+FFFD, the bytes EF BF BD. A failure quotes both
  // output streams, so partial output is kept in the error. The complaint about an old model
  // counts as a failure even though echo exits with 0. The 11 in the "command not found" text is
  // bash's count of lines in the script it was given, so it changes if lines are added above the
  // custom command.
  const std::vector<Case> cases = {
      {"codex", "ok", std::nullopt,
       "First line of the codex reply.\n    indented code line\n   \nLast line.\n"},
      {"custom", "ok", "printf 'word\\n'", "word\n"},
      {"custom", "ok", "printf '\\xff'", "\xEF\xBF\xBD"},
      {"custom", "ok", "echo {prompt} >&2; echo partial; exit 4",
       std::unexpected(std::string("Shell error: Agent process exited with code 4\nstderr: "
                                   "Summarise\n\nstdout: partial\n"))},
      {"custom", "ok", "tovanix-no-such-tool",
       std::unexpected(
           std::string("Shell error: bash: line 11: tovanix-no-such-tool: command not found\n"))},
      {"claude", "signalled", std::nullopt,
       std::unexpected(
           std::string("Shell error: Agent process exited with code ?\nstderr: \nstdout: "))},
      {"claude", "too-old-stderr", std::nullopt,
       std::unexpected(std::string(agent_providers::kCliTooOldMessage))},
      {"custom", "ok",
       "echo '  API Error: 400 model does not support this model; 2.1 or newer is required'",
       std::unexpected(std::string(agent_providers::kCliTooOldMessage))},
      {"openclaw", "ok", std::nullopt, "OpenClaw uses HTTP — not a CLI provider\n"},
  };
  for (const Case& c : cases) {
    scenario(c.scenario);
    auto r = oneshot(c.provider);
    r.custom_command = c.custom;
    auto got = run_agent(*host_, *window_, r);
    // Turns the error into its display text, so one comparison covers both success and failure.
    const std::expected<std::string, std::string> outcome =
        got ? std::expected<std::string, std::string>(*got)
            : std::unexpected(got.error().display());
    EXPECT_EQ(outcome, c.outcome) << c.provider << " " << c.scenario << " "
                                  << c.custom.value_or("");
  }
}

TEST_F(RunAgent, ExpiredLoginIsRetriedWithTheSettingsKey) {
  scenario("expired");
  ::setenv("FAKE_GOOD_KEY", "sk-settings", 1);
  auto settings = state::AppSettings::defaults();
  // Codex takes the OpenAI key from the settings, where Claude takes the Anthropic one.
  settings.openai_api_key = "sk-settings";
  state_->replace_settings(settings);
  auto result = run_agent(*host_, *window_, oneshot("codex"));
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_TRUE(result->starts_with("First line of the codex reply."));
  EXPECT_EQ(read_file(record_dir_ / "key0"), "");
  EXPECT_EQ(read_file(record_dir_ / "key1"), "sk-settings");

  // With a client key there is no retry, and the client key is what the tool got.
  std::filesystem::remove_all(record_dir_);
  // Without an empty directory the args1 of the retry above would still be there and the last
  // check would fail.
  std::filesystem::create_directories(record_dir_);
  auto with_client = oneshot("codex");
  with_client.client_api_keys = state::ClientApiKeys{.openai = "sk-client"};
  EXPECT_FALSE(run_agent(*host_, *window_, with_client));
  EXPECT_EQ(read_file(record_dir_ / "key0"), "sk-client");
  EXPECT_FALSE(std::filesystem::exists(record_dir_ / "args1"));
}

// OpenClaw is refused as well, although the streaming command lets it run without a directory.
TEST_F(RunAgent, EmptyProjectDirIsRejectedForEveryProvider) {
  for (const char* provider : {"claude", "openclaw", "custom"}) {
    auto r = oneshot(provider);
    r.project_dir = "";
    EXPECT_EQ(run_agent(*host_, *window_, r).error().display(), "project_dir must not be empty");
  }
}

TEST_F(RunAgent, ARunThatNeverEndsIsKilledAtTheLimit) {
  scenario("silent");
  // Cuts the limit to one second for this test. The error text is worded from the limit, hence "1
  // second".
  host_->limits.oneshot.run = std::chrono::seconds(1);
  EXPECT_EQ(run_agent(*host_, *window_, oneshot("gemini")).error().display(),
            "Shell error: Agent process timed out after 1 second");
  // The processes the tool recorded must be gone by the time the call has returned.
  for (const int pid : recorded_pids(record_dir_)) EXPECT_FALSE(process_alive(pid));
}

TEST_F(RunAgent, ABackgroundChildHoldingThePipesDoesNotHoldTheResult) {
  auto r = oneshot("custom");
  // The background part inherits the output pipes and would hold them for 300 seconds. The shell
  // notes its pid through $!, so the test can look for it afterwards.
  r.custom_command = "echo done; (sleep 300; echo late) & echo $! >> \"$FAKE_RECORD_DIR/pids\"";
  const auto result = run_agent(*host_, *window_, r);
  ASSERT_TRUE(result) << result.error().display();
  // "late" is missing, so the result was taken when the command itself ended and not when the
  // pipes closed.
  EXPECT_EQ(*result, "done\n");
  for (const int pid : recorded_pids(record_dir_)) EXPECT_FALSE(process_alive(pid));
}

}  // namespace
}  // namespace tovanix::commands
