// Whole runs of the fake tools in their steps scenario: the host reports each tool call
// as an agent-step event among the run's other events, which stay as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "support/run_harness.hpp"

namespace tovanix::commands {
namespace {

using namespace std::chrono_literals;
using nlohmann::ordered_json;
using testing::final_error;
using testing::RecordedEvent;
using testing::reply_text;
using testing::RunHarness;

// Adds nothing to the harness; it gives these tests a suite name of their own.
class AgentStepRuns : public RunHarness {};

// Picks out the step payloads in the order they were sent, so the tests can compare the whole list
// and catch a missing, extra or misplaced step.
std::vector<ordered_json> steps_of(const std::vector<RecordedEvent>& events) {
  std::vector<ordered_json> steps;
  for (const RecordedEvent& e : events) {
    if (e.name == "agent-step") steps.push_back(e.payload);
  }
  return steps;
}

std::vector<std::string> names(const std::vector<RecordedEvent>& events) {
  std::vector<std::string> out;
  for (const RecordedEvent& e : events) out.push_back(e.name);
  return out;
}

// Builds the payload a step event must carry. ordered_json compares objects with their key order,
// so the keys have to stand in the order the host writes them.
ordered_json step(const std::string& id, const std::string& kind, const std::string& label,
                  const std::string& status, const std::string& response_id) {
  return ordered_json{{"responseId", response_id},
                      {"stepId", id},
                      {"kind", kind},
                      {"label", label},
                      {"status", status}};
}

// Each tool's turn in the steps scenario: its steps (kind, label, how each ended) and its
// reply.
struct StepsTurn {
  const char* provider;
  std::vector<std::tuple<std::string, std::string, std::string>> steps;
  std::string reply;
};

const std::string kRunTests = "Running GITHUB_TOKEN=*** npm test";
const std::vector<StepsTurn> kStepsTurns = {
    {"claude",
     {{"read", "Reading src/main.cpp", "succeeded"},
      {"search", "Searching for 'retry'", "succeeded"},
      {"run", kRunTests, "failed"},
      {"edit", "Editing README.md", "succeeded"}},
     "Looking into it. The tests failed on a typo in README.md; it is fixed now."},
    {"codex",
     {{"run", "Running sed -n 1,80p src/main.cpp", "succeeded"},
      {"run", "Running rg -n retry", "succeeded"},
      {"run", kRunTests, "failed"}},
     "The tests failed on a typo in README.md; it is fixed now.\n"},
    {"gemini",
     {{"read", "Reading src/main.cpp", "succeeded"},
      {"search", "Searching for 'retry'", "succeeded"},
      {"run", kRunTests, "failed"},
      {"edit", "Editing README.md", "succeeded"}},
     "Looking into it.\nThe tests failed on a typo in README.md; it is fixed now.\n"},
};

// The whole turn arrived: every step, the whole reply, and a successful end.
void expect_whole_turn(const StepsTurn& c, const std::vector<RecordedEvent>& events) {
  std::vector<ordered_json> want;
  int n = 0;
  for (const auto& [kind, label, end] : c.steps) {
    const std::string id = "s" + std::to_string(++n);
    want.push_back(step(id, kind, label, "started", c.provider));
    want.push_back(step(id, kind, label, end, c.provider));
  }
  // Codex reports its file change once done.
  if (std::string(c.provider) == "codex") {
    want.push_back(step("s4", "edit", "Editing README.md", "succeeded", c.provider));
  }
  EXPECT_EQ(steps_of(events), want) << c.provider;
  EXPECT_EQ(reply_text(events), c.reply) << c.provider;
  EXPECT_EQ(final_error(events), nullptr) << c.provider;
}

TEST_F(AgentStepRuns, EachToolReportsItsStepsInOrderAndKeepsItsReply) {
  scenario("steps");
  for (const StepsTurn& c : kStepsTurns) {
    const auto events = run(request(c.provider, c.provider));
    expect_whole_turn(c, events);
    // The session and the usage still come before the final chunk, once each.
    const auto list = names(events);
    EXPECT_EQ(std::ranges::count(list, "agent-session"), 1) << c.provider;
    EXPECT_EQ(std::ranges::count(list, "agent-usage"), 1) << c.provider;
    for (const RecordedEvent& e : events) {
      EXPECT_EQ(e.payload["responseId"], c.provider);
      EXPECT_EQ(e.payload.dump().find("ghp_"), std::string::npos) << "a token left the host";
    }
  }
}

// A tool call can run for minutes without a word (a test suite, a build). While one is
// under way, silence after some reply text does not end the run as if the reply were
// done: only the no-output limit applies, and once the call ends the idle limit is back.
TEST_F(AgentStepRuns, ALongToolCallIsNoEndOfTheReply) {
  scenario("steps");
  host_->limits.stream.idle = 1s;
  host_->limits.stream.first_output = 3s;
  ::setenv("FAKE_STEP_SECONDS", "1.5", 1);  // each call: longer than idle, within no-output
  for (const StepsTurn& c : kStepsTurns) {
    expect_whole_turn(c, run(request(c.provider, c.provider)));
  }
}

TEST_F(AgentStepRuns, AToolCallSilentPastTheNoOutputLimitEndsTheRun) {
  scenario("steps");
  host_->limits.stream.idle = 1s;
  host_->limits.stream.first_output = 3s;
  ::setenv("FAKE_STEP_SECONDS", "5", 1);
  for (const StepsTurn& c : kStepsTurns) {
    const auto events = run(request(c.provider, c.provider));
    // Cut off inside its first call: what came before is no whole reply.
    EXPECT_EQ(final_error(events), ordered_json("Agent timed out (no output for 5 minutes)"))
        << c.provider;
    const auto steps = steps_of(events);
    ASSERT_EQ(steps.size(), 1u) << c.provider;
    EXPECT_EQ(steps[0]["status"], "started") << c.provider;
  }
}

// Runs without choosing a scenario, so it covers the fake tools' default output.
TEST_F(AgentStepRuns, CodexAndGeminiNowReportSessionAndUsage) {
  const auto codex = run(request("codex", "codex"));
  const auto gemini = run(request("gemini", "gemini"));
  // Gives the payload of the first event with this name, which must be among the events.
  const auto payload = [](const std::vector<RecordedEvent>& events, const char* name) {
    return std::ranges::find(events, name, &RecordedEvent::name)->payload;
  };
  // For Codex the session id is the thread id that its output opens with.
  EXPECT_EQ(payload(codex, "agent-session")["sessionId"], "0199a213-81c0-7800-8aa1-bbab2a035a53");
  // Codex names neither a model nor a cost. Both keys must still be there, as null, and not left
  // out.
  EXPECT_EQ(payload(codex, "agent-usage"), (ordered_json{{"responseId", "codex"},
                                                         {"provider", "codex"},
                                                         {"model", nullptr},
                                                         {"inputTokens", 24763},
                                                         {"outputTokens", 122},
                                                         {"costUsd", nullptr}}));
  EXPECT_EQ(payload(gemini, "agent-session")["sessionId"], "9f18e7ec-8e8d-4b37-9a2b-3ac8754a193d");
  EXPECT_EQ(payload(gemini, "agent-usage")["model"], "gemini-3-flash-preview");
  EXPECT_EQ(payload(gemini, "agent-usage")["inputTokens"], 9800);
  // The reply reads as the plain output did.
  for (const auto* events : {&codex, &gemini}) {
    // Leading spaces and a line of only spaces must survive the way through the JSON events, or
    // code in a reply would lose its layout.
    EXPECT_TRUE(reply_text(*events).ends_with("    indented code line\n   \nLast line.\n"));
  }
}

// A Codex or Gemini CLI from before the JSON flags refuses them: that run starts again
// with plain output, and the tool's later runs ask for plain output at once.
TEST_F(AgentStepRuns, AToolThatRefusesJsonRunsWithPlainOutput) {
  // Both providers are tried under this one scenario, in the same fixture.
  scenario("too-old-for-json");
  for (const std::string provider : {"codex", "gemini"}) {
    // The fake tools record the arguments of each start under a number counted from 0. With an
    // empty directory, 0 is the first try of this run and 1 the retry.
    fresh_record_dir();
    const auto first = run(request(provider, provider + "-1"));
    // The refusal is handled inside the run: the user sees neither an error nor, as the next check
    // shows, the refusal's text ahead of the reply.
    EXPECT_EQ(final_error(first), nullptr) << provider;
    EXPECT_TRUE(reply_text(first).starts_with("First line of the " + provider)) << provider;
    EXPECT_TRUE(steps_of(first).empty());
    const auto json_args = testing::recorded_args(record_dir_, 0);
    const auto plain_args = testing::recorded_args(record_dir_, 1);
    // Looks for the flag as an argument of its own; a flag merely contained in the prompt does not
    // match.
    const auto has = [](const std::vector<std::string>& args, const std::string& flag) {
      return std::ranges::find(args, flag) != args.end();
    };
    EXPECT_TRUE(has(json_args, provider == "codex" ? "--json" : "--output-format")) << provider;
    EXPECT_FALSE(has(plain_args, "--json") || has(plain_args, "--output-format")) << provider;

    // Needed before the second run, since the args1 left by the first run would make the check for
    // a single start fail.
    fresh_record_dir();
    // Same provider with a new response id: what was learned about the tool has to outlast the run
    // that learned it.
    const auto second = run(request(provider, provider + "-2"));
    EXPECT_EQ(final_error(second), nullptr) << provider;
    EXPECT_FALSE(std::filesystem::exists(record_dir_ / "args1")) << provider << ": started once";
    EXPECT_FALSE(has(testing::recorded_args(record_dir_, 0), "--json")) << provider;
  }
}

TEST_F(AgentStepRuns, CustomCommandsHaveNoSteps) {
  auto r = request("custom", "custom");
  // Prints a line that Claude's format would read as a tool call, to show that a custom command's
  // output is not searched for steps.
  r.custom_command =
      R"(echo '{"type":"assistant","message":{"content":[{"type":"tool_use","id":"t","name":"Read","input":{"file_path":"a"}}]}}')";
  const auto events = run(r);
  EXPECT_TRUE(steps_of(events).empty());
  // The line arrives as reply text, unchanged from its first character.
  EXPECT_TRUE(reply_text(events).starts_with(R"({"type":"assistant")"));
}

// The headless host forwards the steps as event lines, like every other event.
TEST_F(AgentStepRuns, TheHeadlessHostForwardsSteps) {
  scenario("steps");
  const auto in = root_ / "requests.jsonl";
  const auto out = root_ / "replies.jsonl";
  {
    // The inner scope closes the file, which writes it out before the host is started to read it.
    std::ofstream file(in);
    // One request per line: dump() without an indent puts no line breaks in.
    file << ordered_json{{"id", 1},
                         {"cmd", "run_agent_stream"},
                         {"args",
                          {{"prompt", "p"},
                           {"projectDir", project_dir_.string()},
                           {"responseId", "h1"},
                           {"systemPrompt", ""},
                           {"conversationContext", ""},
                           {"agentProvider", "claude"}}}}
                .dump()
         << "\n";
  }
  // Input comes from the file, so the host sees the end of its input after one request, yet must
  // finish the run. The paths are quoted because they may hold spaces, and stderr is kept away
  // from the replies, which are parsed as JSON.
  const std::string command = std::string(TOVANIX_BINARY) + " --headless < '" + in.string() +
                              "' > '" + out.string() + "' 2>/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream lines(out);
  std::string line;
  std::vector<std::string> events;
  while (std::getline(lines, line)) {
    const auto value = ordered_json::parse(line);
    // Only event lines count here; other lines must still be valid JSON, as they are parsed first.
    if (!value.contains("event")) continue;
    events.push_back(value["event"]);
    // Holds for both events of s1, as the end repeats the label of the start.
    if (value["event"] == "agent-step" && value["payload"]["stepId"] == "s1") {
      EXPECT_EQ(value["payload"]["label"], "Reading src/main.cpp");
    }
  }
  // Claude's four steps, each with a start and an end.
  EXPECT_EQ(std::ranges::count(events, "agent-step"), 8);
  // back() on an empty vector is undefined, so the test has to stop here if no events came.
  ASSERT_FALSE(events.empty());
  // Steps come before the end of the reply: nothing follows the last chunk.
  EXPECT_EQ(events.back(), "agent-chunk");
}

}  // namespace
}  // namespace tovanix::commands
