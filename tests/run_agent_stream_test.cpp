/*
 * Drives agent runs from the request to the closing chunk and compares the window's events with
 * what the started tool recorded on disk. A test typically picks the tool's behaviour with
 * scenario(), sends a request through run(), and reads the outcome with reply_text and
 * final_error. Record files are numbered by attempt, so key0 belongs to the first attempt and key1
 * to the retry; loops that read them empty record_dir_ before each case. Route choice, key
 * acceptance and the watchdog are also called directly, without a tool.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "agent_providers/failure_classifiers.hpp"
#include "commands/run_tasks.hpp"
#include "run_events/run_events.hpp"
#include "support/run_harness.hpp"

namespace tovanix::commands {
namespace {

using nlohmann::ordered_json;
using run_events::RunEvents;
using testing::final_error;
using testing::read_file;
using testing::recorded_args;
using testing::reply_text;
using testing::RunHarness;

std::vector<std::string> names(const std::vector<testing::RecordedEvent>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(e.name);
  return out;
}

// Compares whole arguments, so "plan" is not satisfied by a longer argument that merely contains
// it.
bool has_arg(const std::vector<std::string>& args, const std::string& arg) {
  return std::ranges::find(args, arg) != args.end();
}

class RunAgentStream : public RunHarness {};

TEST_F(RunAgentStream, ClaudeStreamJsonBecomesSessionTextUsageAndFinal) {
  const auto events = run(request("claude"));
  // The closing chunk shares the name "agent-chunk" with the texts: the first two carry text, and
  // the one after the usage ends the run.
  EXPECT_EQ(names(events), (std::vector<std::string>{"agent-session", "agent-chunk", "agent-chunk",
                                                     "agent-usage", "agent-chunk"}));
  EXPECT_EQ(
      events[0].payload,
      (ordered_json{{"responseId", "r1"}, {"sessionId", "5f3c2b1a-0d4e-4c7b-9a61-2e8f0c3d4b5a"}}));
  EXPECT_EQ(reply_text(events), "Hello, world.");
  // ordered_json keeps its keys in sequence and compares them that way, so the order of the fields
  // is checked along with their values.
  EXPECT_EQ(events[3].payload, (ordered_json{{"responseId", "r1"},
                                             {"provider", "claude"},
                                             {"model", "claude-sonnet-5"},
                                             {"inputTokens", 18},
                                             {"outputTokens", 7},
                                             {"costUsd", 0.0123}}));
  EXPECT_EQ(final_error(events), nullptr);
}

// How each kind of tool output or failure ends the run.
TEST_F(RunAgentStream, EndingsByScenario) {
  struct Case {
    const char* provider;
    const char* scenario;
    std::string reply;
    ordered_json error;
  };
  // Indentation, a line of blanks and the last newline must all reach the window unchanged.
  const std::string codex_reply =
      "First line of the codex reply.\n    indented code line\n   \nLast line.\n";
  // A null error means a normal end. Output from Claude that is not JSON is passed on as text,
  // "text-then-fail" keeps its partial reply with no error, and a run without an exit code shows
  // "?" in its place. The expired login has the same cause for both tools, but each text names
  // that tool's own login command.
  const std::vector<Case> cases = {
      {"codex", "ok", codex_reply, nullptr},
      {"claude", "full-message", "Whole answer.", nullptr},
      {"claude", "plain-claude", "not json at all\n", nullptr},
      {"claude", "stderr-only-ok", "", nullptr},
      {"gemini", "text-then-fail", "partial reply\n", nullptr},
      {"claude", "stderr-fail", "",
       "Agent process exited with code 1\nTypeError: cannot read properties of undefined\nfatal: "
       "the request failed"},
      {"claude", "expired", "",
       "Agent auth expired (exit code 1). Run `claude auth login` to restore local auth or add a "
       "fallback API key in Settings.\nError: OAuth token has expired. Please run /login."},
      {"codex", "expired", "",
       "Agent auth expired (exit code 1). Run `codex login` to restore local auth or add a "
       "fallback API key in Settings.\nError: OAuth token has expired. Please run /login."},
      {"claude", "too-old-stderr", "", std::string(agent_providers::kCliTooOldMessage)},
      {"claude", "too-old-reply", "", std::string(agent_providers::kCliTooOldMessage)},
      {"claude", "signalled", "", "Agent process exited with code ?"},
      {"custom", "ok", "", "No custom command is set for this agent. Add one in Projects."},
  };
  int n = 0;
  for (const Case& c : cases) {
    scenario(c.scenario);
    // A separate id for each case keeps its events apart from those of earlier cases in the shared
    // window.
    const std::string id = "run-" + std::to_string(n++);
    const auto events = run(request(c.provider, id));
    EXPECT_EQ(reply_text(events), c.reply) << c.provider << " " << c.scenario;
    // The blank custom command's echo fallback exits 2 with its message on stderr.
    const ordered_json expected =
        std::string(c.provider) == "custom"
            ? ordered_json("Agent process exited with code 2\n" + c.error.get<std::string>())
            : c.error;
    EXPECT_EQ(final_error(events), expected) << c.provider << " " << c.scenario;
  }
}

TEST_F(RunAgentStream, MissingToolShowsTheInstallHint) {
  ::setenv("PATH", "/usr/bin:/bin", 1);
  struct Case {
    const char* provider;
    std::optional<std::string> custom;
    agent_providers::ProviderKind kind;
  };
  // A built-in tool and a custom command that cannot be found both end with the hint for their
  // kind, not with the shell's own message.
  for (const Case& c :
       {Case{"codex", std::nullopt, agent_providers::ProviderKind::Codex},
        Case{"custom", "tovanix-no-such-tool {prompt}", agent_providers::ProviderKind::Custom}}) {
    auto r = request(c.provider, c.provider);
    r.custom_command = c.custom;
    EXPECT_EQ(final_error(run(r)), std::string(agent_providers::install_hint(c.kind)))
        << c.provider;
  }
}

TEST_F(RunAgentStream, OnlyTheFirstSessionIdIsSent) {
  scenario("many-sessions");
  const auto events = run(request("claude"));
  // Later session ids are dropped while the text around them still arrives, so the sequence holds
  // a single "agent-session".
  EXPECT_EQ(names(events),
            (std::vector<std::string>{"agent-session", "agent-chunk", "agent-chunk"}));
  EXPECT_EQ(events[0].payload["sessionId"], "first");
}

TEST_F(RunAgentStream, StderrIsCutAfterTheLineThatPassesTheLimit) {
  scenario("big-stderr");
  const ordered_json error = final_error(run(request("claude")));
  // A null error would make the conversion to a string below throw, so the test stops here
  // instead.
  ASSERT_TRUE(error.is_string());
  const std::string text = error.get<std::string>();
  // 100-byte lines: the 41st takes the text past 3999 bytes and is the last one kept.
  const auto line = [](int i) { return fmt::format("{:099d}", i); };
  EXPECT_TRUE(text.ends_with(line(39) + "\n" + line(40) + "\n" + line(41))) << text;
}

// Codex and Claude Code log to standard error as they work; past the kept part it is still
// read, so the agent neither blocks nor dies of SIGPIPE mid-reply.
TEST_F(RunAgentStream, AChattyAgentKeepsItsReply) {
  struct Case {
    const char* name;
    std::string command;
    std::string reply;
    ordered_json error;
  };
  // 3000 lines of 14 bytes are 42,000 bytes, about ten times the part that is kept.
  const std::string log = "for i in $(seq 3000); do echo 'still working' >&2; done; ";
  // The log comes before, between and instead of reply text. In the failing case the error quotes
  // three lines of it, not the whole kept part.
  const std::vector<Case> cases = {
      {"answer after the log", log + "echo answer", "answer\n", nullptr},
      {"log between two parts", "echo first; " + log + "echo second", "first\nsecond\n", nullptr},
      {"failure after the log", log + "exit 3", "",
       "Agent process exited with code 3\nstill working\nstill working\nstill working"},
  };
  int n = 0;
  for (const Case& c : cases) {
    auto r = request("custom", "chatty-" + std::to_string(n++));
    r.custom_command = c.command;
    const auto events = run(r);
    EXPECT_EQ(reply_text(events), c.reply) << c.name;
    EXPECT_EQ(final_error(events), c.error) << c.name;
  }
}

TEST_F(RunAgentStream, TimeOutsKillTheRunAndChooseTheText) {
  struct Case {
    const char* scenario;
    std::string reply;
    ordered_json error;
  };
  // The outcome depends on what came before the limit: silence from the start gives the no-output
  // text, a reply already sent stands without an error, and a process that does not exit in time
  // has a text of its own.
  for (const Case& c : {Case{"silent", "", "Agent timed out (no output for 5 minutes)"},
                        Case{"output-then-silence", "some text\n", nullptr},
                        Case{"exit-lingers", "", "Agent process timed out"}}) {
    scenario(c.scenario);
    const auto events = run(request("codex", c.scenario));
    EXPECT_EQ(reply_text(events), c.reply) << c.scenario;
    EXPECT_EQ(final_error(events), c.error) << c.scenario;
  }
}

TEST_F(RunAgentStream, BackgroundChildHoldingStderrDoesNotStallTheRun) {
  scenario("background-holds-stderr");
  // A child that inherits standard error keeps that pipe open after the agent is gone, so waiting
  // for its end of file would hang. The run has to end without it and still deliver the reply.
  const auto events = run(request("codex"));
  EXPECT_EQ(reply_text(events), "reply text\n");
  EXPECT_EQ(final_error(events), nullptr);
}

TEST_F(RunAgentStream, ExpiredLoginIsRetriedOnceWithTheSettingsKey) {
  struct Case {
    const char* retry_scenario;
    std::string reply;
    ordered_json error;
  };
  // The scenario here is the retry's, since the first attempt always meets the expired login.
  // Failures of the retry have their own texts: "silent" gives "Agent timed out on fallback retry"
  // and not the no-output text of a first attempt.
  for (const Case& c :
       {Case{"ok", "Hello, world.", nullptr}, Case{"text-then-fail", "partial reply\n", nullptr},
        Case{"expired", "", "Agent failed even with fallback API key"},
        Case{"silent", "", "Agent timed out on fallback retry"},
        Case{"exit-lingers", "", "Agent process timed out on fallback retry"}}) {
    // Without this, key0 and key1 left by the previous case could satisfy the checks below.
    std::filesystem::remove_all(record_dir_);
    std::filesystem::create_directories(record_dir_);
    scenario("expired");
    ::setenv("FAKE_GOOD_KEY", "sk-settings", 1);
    ::setenv("FAKE_SCENARIO_WITH_KEY", c.retry_scenario, 1);
    auto settings = state::AppSettings::defaults();
    settings.anthropic_api_key = "sk-settings";
    state_->replace_settings(settings);

    const auto events = run(request("claude", c.retry_scenario));
    ASSERT_FALSE(events.empty());
    // The notice comes first, so nothing from the failed attempt may reach the window ahead of it.
    EXPECT_EQ(events[0].name, "agent-auth-fallback");
    // The provider appears here as "Claude", whereas the usage event carries "claude".
    EXPECT_EQ(
        events[0].payload,
        (ordered_json{{"responseId", c.retry_scenario},
                      {"provider", "Claude"},
                      {"message",
                       "CLI auth expired — using fallback API key. Run `claude auth login` to "
                       "restore local auth"}}));
    // Neither attempt announces a session, although an ordinary Claude run does.
    for (const auto& e : events) EXPECT_NE(e.name, "agent-session") << c.retry_scenario;
    EXPECT_EQ(reply_text(events), c.reply) << c.retry_scenario;
    EXPECT_EQ(final_error(events), c.error) << c.retry_scenario;
    // The first attempt ran on the tool's own login; only the retry had the key.
    EXPECT_EQ(read_file(record_dir_ / "key0"), "");
    EXPECT_EQ(read_file(record_dir_ / "key1"), "sk-settings");
  }
}

TEST_F(RunAgentStream, ClientKeyGoesToTheFirstAttemptAndIsNeverRetried) {
  scenario("expired");
  auto settings = state::AppSettings::defaults();
  // A settings key is present on purpose: a retry would have a key to use, so its absence comes
  // from the rule and not from a lack of keys.
  settings.anthropic_api_key = "sk-settings";
  state_->replace_settings(settings);
  auto r = request("claude");
  r.client_api_keys = state::ClientApiKeys{.anthropic = "sk-client"};
  EXPECT_EQ(final_error(run(r)),
            "The client API key for this project was rejected (exit code 1). Update it in the "
            "project's credentials.\nError: OAuth token has expired. Please run /login.");
  EXPECT_EQ(read_file(record_dir_ / "key0"), "sk-client");
  // No arguments were recorded for a second attempt, so the tool was started once.
  EXPECT_FALSE(std::filesystem::exists(record_dir_ / "args1"));
}

TEST_F(RunAgentStream, EmptyClientKeyLeavesTheSettingsKeyAsFallback) {
  scenario("expired");
  ::setenv("FAKE_GOOD_KEY", "sk-settings", 1);
  auto settings = state::AppSettings::defaults();
  settings.anthropic_api_key = "sk-settings";
  state_->replace_settings(settings);
  auto r = request("claude");
  // An empty client key counts as none. The first attempt gets no key, and the retry with the
  // settings key is allowed, unlike in the test above.
  r.client_api_keys = state::ClientApiKeys{.anthropic = ""};
  EXPECT_EQ(final_error(run(r)), nullptr);
  EXPECT_EQ(read_file(record_dir_ / "key0"), "");
  EXPECT_EQ(read_file(record_dir_ / "key1"), "sk-settings");
}

TEST_F(RunAgentStream, ProviderCapabilityAndPlanSelection) {
  struct Case {
    std::optional<std::string> provider;
    std::optional<std::string> mode;
    std::optional<std::string> capability;
    std::vector<std::string> expected_args;
  };
  // Provider and capability are matched without regard to case, as "CoDeX" and "READONLY" show. An
  // unknown or absent provider runs as Claude. "Plan" with a capital and no capability gives
  // "acceptEdits", while "plan" with "full" gives "plan".
  const std::vector<Case> cases = {
      {"CoDeX", std::nullopt, std::nullopt, {"exec", "--sandbox", "workspace-write"}},
      {"GEMINI", "plan", "full", {"--approval-mode", "default", "--admin-policy"}},
      {"somebody", std::nullopt, "READONLY", {"--print", "dontAsk"}},
      {std::nullopt, "Plan", std::nullopt, {"--print", "acceptEdits"}},
      {std::nullopt, "plan", "full", {"--print", "plan"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::filesystem::remove_all(record_dir_);
    std::filesystem::create_directories(record_dir_);
    auto r = request("claude", "case-" + std::to_string(n++));
    r.agent_provider = c.provider;
    r.execution_mode = c.mode;
    r.capability = c.capability;
    EXPECT_EQ(final_error(run(r)), nullptr);
    const auto args = recorded_args(record_dir_);
    // The lists name just the arguments that tell the cases apart; their order and the other
    // arguments are not checked.
    for (const auto& arg : c.expected_args) {
      EXPECT_TRUE(has_arg(args, arg)) << c.provider.value_or("<none>") << " lacks " << arg;
    }
  }
}

TEST_F(RunAgentStream, PromptAndSystemPromptTravelInTheEnvironment) {
  auto r = request("claude");
  r.prompt = "What now?";
  r.system_prompt = "You are terse.";
  r.conversation_context = "alice: hi";
  run(r);
  const std::string composed = read_file(record_dir_ / "prompt0");
  EXPECT_TRUE(composed.starts_with("Below is the recent conversation history for context."));
  EXPECT_TRUE(composed.ends_with("Just answer.\n\nalice: hi\n\n---\n\nWhat now?"));
  EXPECT_EQ(composed.size(), 355u + 9 + 7 + 9);
  EXPECT_EQ(read_file(record_dir_ / "system0"), "You are terse.");
  // The prompt reaches the tool as one last argument, with its spaces and newlines intact and not
  // split by the shell.
  EXPECT_EQ(recorded_args(record_dir_).back(), composed);

  std::filesystem::remove_all(record_dir_);
  std::filesystem::create_directories(record_dir_);
  // With an empty context the prompt goes out bare, without introduction or separator.
  r.conversation_context = "";
  r.system_prompt = "";
  run(r);
  EXPECT_EQ(read_file(record_dir_ / "prompt0"), "What now?");
  EXPECT_EQ(read_file(record_dir_ / "system0"), "");  // set, and empty
}

TEST_F(RunAgentStream, RejectionsBeforeTheRunStarts) {
  auto r = request("claude");
  r.project_dir = "";
  EXPECT_EQ(run_agent_stream(*host_, window_, r).error().display(),
            "project_dir must not be empty");

  // The directory is what does not exist, but it surfaces as a failure to start bash, so the text
  // names bash.
  r.project_dir = (root_ / "missing").string();
  EXPECT_EQ(run_agent_stream(*host_, window_, r).error().display(),
            "Shell error: Failed to spawn bash: No such file or directory (os error 2)");

  // OpenClaw needs no directory; its gateway discovery decides.
  r.agent_provider = "OpenClaw";
  r.project_dir = "";
  const auto rejected = run_agent_stream(*host_, window_, r);
  ASSERT_FALSE(rejected);
  // The exact text belongs to discovery and is not compared here; it just must not be the
  // complaint about the directory.
  EXPECT_NE(rejected.error().display(), "project_dir must not be empty");
  EXPECT_TRUE(window_->events().empty());
}

TEST_F(RunAgentStream, RouteChoice) {
  using agent_providers::ProviderKind;
  const state::AttachmentInfo png{"1", "a.png", "image/png", 10, "http://127.0.0.1/a"};
  const state::AttachmentInfo text{"2", "a.txt", "text/plain", 10, "http://127.0.0.1/b"};
  const state::AttachmentInfo png_upper{"3", "a.png", "image/PNG", 10, "http://127.0.0.1/c"};
  // The API route needs three things together: Claude, at least one image attachment it accepts,
  // and a key, which is the third argument. A text file beside the image does no harm. The type is
  // compared exactly, so "image/PNG" goes to the command line.
  EXPECT_EQ(choose_route(ProviderKind::Claude, {png}, true), RunRoute::ClaudeApi);
  EXPECT_EQ(choose_route(ProviderKind::Claude, {text, png}, true), RunRoute::ClaudeApi);
  EXPECT_EQ(choose_route(ProviderKind::Claude, {png}, false), RunRoute::Cli);
  EXPECT_EQ(choose_route(ProviderKind::Claude, {text}, true), RunRoute::Cli);
  EXPECT_EQ(choose_route(ProviderKind::Claude, {png_upper}, true), RunRoute::Cli);
  EXPECT_EQ(choose_route(ProviderKind::Codex, {png}, true), RunRoute::Cli);
  EXPECT_EQ(choose_route(ProviderKind::OpenClaw, {}, false), RunRoute::OpenClaw);

  // A PNG with no key anywhere runs the command line.
  auto r = request("claude");
  r.attachments = std::vector{png};
  EXPECT_EQ(final_error(run(r)), nullptr);
  // The recorded arguments prove that the tool really ran, which a null error alone would not.
  EXPECT_TRUE(std::filesystem::exists(record_dir_ / "args0"));
}

TEST_F(RunAgentStream, NetworkKeyAcceptance) {
  struct Case {
    std::optional<std::string> key;
    bool accepted;
  };
  // The prefix "tx_" decides, in lower case and with its underscore. Nothing need follow it, so
  // "tx_" passes while "tx" does not.
  for (const Case& c : {Case{"tx_", true}, Case{"tx_abc", true}, Case{"tx", false},
                        Case{"TX_abc", false}, Case{"sk_abc", false}, Case{std::nullopt, false}}) {
    EXPECT_EQ(accept_network_key(c.key), c.accepted) << c.key.value_or("<none>");
  }
}

TEST_F(RunAgentStream, EveryEventCarriesTheRunsResponseId) {
  auto a = request("claude", "run-a");
  auto b = request("codex", "run-b");
  ASSERT_TRUE(run_agent_stream(*host_, window_, a));
  // The second run starts before the first is waited for, so their events may interleave in the
  // one window.
  ASSERT_TRUE(run_agent_stream(*host_, window_, b));
  window_->wait_final("run-a");
  window_->wait_final("run-b");
  // Waiting until no run is active lets late events arrive before they are counted, so a stray
  // extra closing chunk would be seen.
  runs_->wait_idle();
  for (const auto& e : window_->events()) {
    const auto id = e.payload["responseId"];
    EXPECT_TRUE(id == "run-a" || id == "run-b") << e.payload.dump();
  }
  EXPECT_EQ(window_->finals(), 2u);
}

TEST(Watchdog, AnEscapingFailureBecomesTheFinalChunk) {
  auto window = std::make_shared<testing::RecordingWindow>();
  RunEvents events(window, "w1");
  // The exception must not leave run_with_watchdog. Its what() text follows the prefix in the
  // closing chunk, so the window still learns that the run has ended.
  run_with_watchdog(events, [] { throw std::runtime_error("boom"); });
  EXPECT_EQ(final_error(window->events()), "Agent task panicked: boom");

  // A worker that already ended its run gets no second final chunk.
  RunEvents ended(window, "w2");
  run_with_watchdog(ended, [&] {
    ended.finish(std::nullopt);
    throw std::runtime_error("late");
  });
  // Both runs write to the same window, so the events are narrowed to "w2" first. The null error
  // from finish must stand, and "late" must not replace it.
  EXPECT_EQ(final_error(testing::events_of(window->events(), "w2")), nullptr);
}

}  // namespace
}  // namespace tovanix::commands
