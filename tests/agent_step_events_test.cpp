// The tool calls in each agent CLI's output become the turn's steps: lines as Claude
// Code, Codex and Gemini CLI write them, and the step each begins or ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent_providers/stream_parser.hpp"

namespace tovanix::agent_providers {
namespace {

using K = StepKind;
using S = StepStatus;

// Tool labels show a path under the first directory relative to it: "/w/app/src/main.cpp" becomes
// "src/main.cpp", and "/w/app/README.md" becomes "README.md".
const LabelContext kContext{"/w/app", "/home/ann"};

// What a sequence of output lines adds up to. Steps and text pile up in the order they were
// parsed, while the three optionals stay empty unless some line supplies them, so a test can tell
// "not reported" from "reported as zero".
struct Turn {
  std::vector<AgentStep> steps;
  std::string text;
  std::optional<std::string> session;
  std::optional<Usage> usage;
  std::optional<std::string> error;
};

// Runs the lines through one new parser, because a tool's end line has to find the start that came
// before it. A new parser for each call also makes step ids begin at "s1" again, which the
// expected tables below rely on.
Turn read_turn(StreamFormat format, const std::vector<std::string>& lines) {
  StreamParser parser(format, kContext);
  Turn turn;
  // Folds one parse result into the turn. The lines and the end of the output go through this same
  // function, so text or steps held back until the end are merged by the same rules.
  const auto take = [&](ParsedLine parsed) {
    turn.steps.insert(turn.steps.end(), parsed.steps.begin(), parsed.steps.end());
    turn.text += parsed.text;
    // The first session id is kept. Claude lines repeat it on nearly every event, so later ones
    // are ignored once it is set.
    if (!turn.session) turn.session = parsed.session_id;
    // The newest usage replaces an older one, but a line without usage must not erase it; hence
    // the check before the assignment.
    if (parsed.usage) turn.usage = parsed.usage;
    if (parsed.error_result) turn.error = parsed.error_result;
  };
  for (const std::string& line : lines) take(parser.parse(line));
  // Has to come after the last line. Codex messages are held back, since only the last one is the
  // reply, so output that is cut off before "turn.completed" would otherwise lose its text.
  take(parser.end_of_output());
  return turn;
}

// One CLI's output and what it must produce. The name in cli serves only to tell the cases apart
// in failure messages. There is no field for an error, as a tool call that fails must not make the
// turn fail in any of them.
struct CliCase {
  const char* cli;
  StreamFormat format;
  std::vector<std::string> lines;
  std::vector<AgentStep> steps;
  std::string text;
  std::optional<std::string> session;
  std::optional<Usage> usage;
};

// Step ids are the parser's own, numbered by start: toolu_1, toolu_2 and toolu_3 become s1, s2 and
// s3. For Claude, the content_block_start event has an empty input and adds no step; the assistant
// line with the full input does. One line may hold several calls, and a result for an id that was
// never started, toolu_9, gives nothing. The words "tool_use" inside reply text are just text.
TEST(AgentStepEvents, EachCliFormatStartsAndEndsSteps) {
  // Codex commands lose their "bash -lc" wrapper in the label, and item.updated and reasoning
  // items add no step. A file_change arrives only when completed, so it gives a single ended step
  // with no Started before it. Of its two agent messages only the last becomes the reply. For
  // Gemini, deltas are joined and a tool call ends the line, giving "Looking into it.\nDone.\n";
  // the user's own "hi" is left out. Its usage names the model with the most tokens, 550 against
  // 50.
  const std::vector<CliCase> cases = {
      {"claude",
       StreamFormat::ClaudeJson,
       {
           R"({"type":"system","subtype":"init","session_id":"c-1","tools":["Read","Bash","Grep"]})",
           R"({"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Checking the tool_use of "}},"session_id":"c-1"})",
           R"({"type":"stream_event","event":{"type":"content_block_start","index":1,"content_block":{"type":"tool_use","id":"toolu_1","name":"Read","input":{}}},"session_id":"c-1"})",
           R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"toolu_1","name":"Read","input":{"file_path":"/w/app/src/main.cpp"}}]},"session_id":"c-1"})",
           // The same call told twice is one step.
           R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"toolu_1","name":"Read","input":{"file_path":"/w/app/src/main.cpp"}}]},"session_id":"c-1"})",
           R"({"type":"user","message":{"role":"user","content":[{"tool_use_id":"toolu_1","type":"tool_result","content":"int main() { return 42; }"}]},"session_id":"c-1"})",
           R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"toolu_2","name":"Bash","input":{"command":"GITHUB_TOKEN=ghp_s3cret npm test"}},{"type":"tool_use","id":"toolu_3","name":"Grep","input":{"pattern":"retry"}}]},"session_id":"c-1"})",
           R"({"type":"user","message":{"role":"user","content":[{"tool_use_id":"toolu_2","type":"tool_result","content":"1 failing","is_error":true},{"tool_use_id":"toolu_3","type":"tool_result","content":[{"type":"text","text":"src/a.ts:3"}]}]},"session_id":"c-1"})",
           R"({"type":"user","message":{"role":"user","content":[{"tool_use_id":"toolu_9","type":"tool_result","content":"never started"}]},"session_id":"c-1"})",
           R"({"type":"result","subtype":"success","is_error":false,"session_id":"c-1","usage":{"input_tokens":4,"output_tokens":2}})",
       },
       {{"s1", K::Read, "Reading src/main.cpp", S::Started},
        {"s1", K::Read, "Reading src/main.cpp", S::Succeeded},
        {"s2", K::Run, "Running GITHUB_TOKEN=*** npm test", S::Started},
        {"s3", K::Search, "Searching for 'retry'", S::Started},
        {"s2", K::Run, "Running GITHUB_TOKEN=*** npm test", S::Failed},
        {"s3", K::Search, "Searching for 'retry'", S::Succeeded}},
       "Checking the tool_use of ",
       "c-1",
       Usage{4, 2, std::nullopt, std::nullopt}},
      {"codex",
       StreamFormat::CodexJson,
       {
           R"({"type":"thread.started","thread_id":"0199a213-81c0"})",
           R"({"type":"turn.started"})",
           R"({"type":"item.completed","item":{"id":"item_0","type":"reasoning","text":"**Reading**"}})",
           R"({"type":"item.started","item":{"id":"item_1","type":"command_execution","command":"/bin/bash -lc 'sed -n 1,80p src/main.cpp'","aggregated_output":"","exit_code":null,"status":"in_progress"}})",
           R"({"type":"item.completed","item":{"id":"item_1","type":"command_execution","command":"/bin/bash -lc 'sed -n 1,80p src/main.cpp'","aggregated_output":"int main","exit_code":0,"status":"completed"}})",
           R"({"type":"item.started","item":{"id":"item_2","type":"command_execution","command":"bash -lc 'OPENAI_API_KEY=sk-x npm test'","aggregated_output":"","exit_code":null,"status":"in_progress"}})",
           R"({"type":"item.updated","item":{"id":"item_2","type":"command_execution","command":"bash -lc 'OPENAI_API_KEY=sk-x npm test'","aggregated_output":"RUN","exit_code":null,"status":"in_progress"}})",
           R"({"type":"item.completed","item":{"id":"item_2","type":"command_execution","command":"bash -lc 'OPENAI_API_KEY=sk-x npm test'","aggregated_output":"1 failing","exit_code":1,"status":"failed"}})",
           R"({"type":"item.completed","item":{"id":"item_3","type":"file_change","changes":[{"path":"/w/app/README.md","kind":"update"}],"status":"completed"}})",
           R"({"type":"item.completed","item":{"id":"item_4","type":"file_change","changes":[{"path":"/w/app/locked.txt","kind":"update"}],"status":"failed"}})",
           R"({"type":"item.completed","item":{"id":"item_5","type":"agent_message","text":"Looking into it."}})",
           R"({"type":"item.completed","item":{"id":"item_6","type":"agent_message","text":"Fixed the README."}})",
           R"({"type":"turn.completed","usage":{"input_tokens":24763,"cached_input_tokens":24448,"output_tokens":122}})",
       },
       {{"s1", K::Run, "Running sed -n 1,80p src/main.cpp", S::Started},
        {"s1", K::Run, "Running sed -n 1,80p src/main.cpp", S::Succeeded},
        {"s2", K::Run, "Running OPENAI_API_KEY=*** npm test", S::Started},
        {"s2", K::Run, "Running OPENAI_API_KEY=*** npm test", S::Failed},
        {"s3", K::Edit, "Editing README.md", S::Succeeded},
        {"s4", K::Edit, "Editing locked.txt", S::Failed}},
       "Fixed the README.\n",
       "0199a213-81c0",
       Usage{24763, 122, std::nullopt, std::nullopt}},
      {"gemini",
       StreamFormat::GeminiJson,
       {
           R"({"type":"init","timestamp":"2026-12-17T23:51:38.214Z","session_id":"9f18e7ec","model":"auto"})",
           R"({"type":"message","timestamp":"2026-12-17T23:51:38.223Z","role":"user","content":"hi"})",
           R"({"type":"message","timestamp":"2026-12-17T23:51:39.000Z","role":"assistant","content":"Looking","delta":true})",
           R"({"type":"message","timestamp":"2026-12-17T23:51:39.100Z","role":"assistant","content":" into it.","delta":true})",
           R"({"type":"tool_use","timestamp":"2026-12-17T23:51:40.000Z","tool_name":"read_file","tool_id":"read_file-1-0","parameters":{"file_path":"/w/app/src/main.cpp"}})",
           R"({"type":"tool_result","timestamp":"2026-12-17T23:51:40.500Z","tool_id":"read_file-1-0","status":"success","output":"int main"})",
           R"({"type":"tool_use","timestamp":"2026-12-17T23:51:41.000Z","tool_name":"run_shell_command","tool_id":"run_shell_command-1-1","parameters":{"command":"curl -H \"Authorization: Bearer abc\" https://x.test","description":"call"}})",
           R"({"type":"tool_result","timestamp":"2026-12-17T23:51:42.000Z","tool_id":"run_shell_command-1-1","status":"error","output":"401","error":{"type":"shell_execute_error","message":"exit 22"}})",
           R"({"type":"error","timestamp":"2026-12-17T23:51:42.100Z","severity":"warning","message":"Loop detected"})",
           R"({"type":"message","timestamp":"2026-12-17T23:51:43.000Z","role":"assistant","content":"Done.","delta":true})",
           R"({"type":"result","timestamp":"2026-12-17T23:51:44.000Z","status":"success","stats":{"total_tokens":600,"input_tokens":500,"output_tokens":100,"cached":0,"input":500,"duration_ms":5000,"tool_calls":2,"models":{"gemini-3.5-flash-lite":{"total_tokens":50},"gemini-3-flash-preview":{"total_tokens":550}}}})",
       },
       {{"s1", K::Read, "Reading src/main.cpp", S::Started},
        {"s1", K::Read, "Reading src/main.cpp", S::Succeeded},
        {"s2", K::Run, "Running curl -H \"Authorization: ***\" https://x.test", S::Started},
        {"s2", K::Run, "Running curl -H \"Authorization: ***\" https://x.test", S::Failed}},
       "Looking into it.\nDone.\n",
       "9f18e7ec",
       Usage{500, 100, std::nullopt, "gemini-3-flash-preview"}},
  };
  // The cases share nothing, as each gets its own parser.
  for (const CliCase& c : cases) {
    const Turn turn = read_turn(c.format, c.lines);
    // Compares whole steps in order, so a wrong id, kind, label or status fails, and so does a
    // step too many. Labels are repeated on the end event, and there too the values of the token,
    // the key and the Authorization header must read "***".
    EXPECT_EQ(turn.steps, c.steps) << c.cli;
    // Whitespace counts here. Claude's delta keeps its trailing space and gets no newline, while
    // the Codex and Gemini replies end in one.
    EXPECT_EQ(turn.text, c.text) << c.cli;
    EXPECT_EQ(turn.session, c.session) << c.cli;
    // Cached tokens are not subtracted or listed apart: Codex reports 24763 input tokens, 24448 of
    // them cached, and 24763 is what must come out.
    EXPECT_EQ(turn.usage, c.usage) << c.cli;
    // Each case contains a failed tool call, and the Gemini one also an "error" line of severity
    // "warning". Neither is a failure of the turn.
    EXPECT_EQ(turn.error, std::nullopt) << c.cli;
  }
}

// The message is passed on word for word, brackets included, from where each format puts it: a
// "turn.failed" event for Codex, a "result" with status "error" for Gemini.
TEST(AgentStepEvents, FailedTurnsReportTheirErrorAsTheToolsOwnReport) {
  EXPECT_EQ(read_turn(StreamFormat::CodexJson,
                      {R"({"type":"turn.failed","error":{"message":"stream disconnected"}})"})
                .error,
            "stream disconnected");
  // The stats here are present but hold zero tokens and an empty model list, which sets this apart
  // from output with no stats at all.
  const Turn gemini = read_turn(
      StreamFormat::GeminiJson,
      {R"({"type":"result","status":"error","error":{"type":"Error","message":"[API Error: fetch failed]"},"stats":{"input_tokens":0,"output_tokens":0,"models":{}}})"});
  EXPECT_EQ(gemini.error, "[API Error: fetch failed]");
  // Usage must be absent rather than a Usage of 0 and 0, which would look like a measured turn.
  EXPECT_EQ(gemini.usage, std::nullopt) << "a turn that reached no model used nothing";
}

// A version that writes no events writes its reply as plain text, and a version of Codex
// from before the item events wrote {"msg": ...} lines.
TEST(AgentStepEvents, OlderVersionsKeepTheirReply) {
  // Each line comes back with its newline, the blank line and the indentation included. The last
  // one opens like JSON but does not parse, and must be kept as text instead of being dropped.
  const std::vector<std::string> plain = {"First line.", "", "  indented", "{not json"};
  for (const StreamFormat format : {StreamFormat::CodexJson, StreamFormat::GeminiJson}) {
    const Turn turn = read_turn(format, plain);
    EXPECT_EQ(turn.text, "First line.\n\n  indented\n{not json\n");
    EXPECT_TRUE(turn.steps.empty());
  }
  // The old format tells the reply twice, in agent_message and again in task_complete as
  // last_agent_message. It must appear once.
  EXPECT_EQ(
      read_turn(StreamFormat::CodexJson,
                {R"({"id":"0","msg":{"type":"task_started"}})",
                 R"({"id":"0","msg":{"type":"agent_message","message":"Old reply"}})",
                 R"({"id":"0","msg":{"type":"task_complete","last_agent_message":"Old reply"}})"})
          .text,
      "Old reply\n");
  // Output that ends without the end of the turn still gives the last message.
  EXPECT_EQ(
      read_turn(
          StreamFormat::CodexJson,
          {R"({"type":"item.completed","item":{"id":"i","type":"agent_message","text":"Cut short"}})"})
          .text,
      "Cut short\n");
}

// The format decides, not the content: this line is a well-formed Claude tool call, yet under
// PlainText it is only reply text.
TEST(AgentStepEvents, PlainTextAndCustomCommandsHaveNoSteps) {
  const Turn turn = read_turn(
      StreamFormat::PlainText,
      {R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"t","name":"Read","input":{}}]}})"});
  EXPECT_TRUE(turn.steps.empty());
  // The line must still reach the reply; ignoring it because it looks like an event would lose the
  // command's output.
  EXPECT_FALSE(turn.text.empty());
}

// While a call is under way the tool may be silent for as long as the call takes; a call
// without an id can never be seen to end, so it leaves none open.
TEST(AgentStepEvents, AStepIsOpenFromItsStartToItsEnd) {
  struct Case {
    const char* cli;
    StreamFormat format;
    std::string start, end, start_without_id;
  };
  const std::vector<Case> cases = {
      {"claude", StreamFormat::ClaudeJson,
       R"({"type":"assistant","message":{"content":[{"type":"tool_use","id":"t1","name":"Bash","input":{"command":"npm test"}}]}})",
       R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t1","content":"ok"}]}})",
       R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"Bash","input":{}}]}})"},
      {"codex", StreamFormat::CodexJson,
       R"({"type":"item.started","item":{"id":"i1","type":"command_execution","command":"npm test"}})",
       R"({"type":"item.completed","item":{"id":"i1","type":"command_execution","command":"npm test","exit_code":0}})",
       R"({"type":"item.started","item":{"type":"command_execution","command":"npm test"}})"},
      {"gemini", StreamFormat::GeminiJson,
       R"({"type":"tool_use","tool_name":"run_shell_command","tool_id":"g1","parameters":{"command":"npm test"}})",
       R"({"type":"tool_result","tool_id":"g1","status":"success"})",
       R"({"type":"tool_use","tool_name":"run_shell_command","parameters":{}})"},
  };
  for (const Case& c : cases) {
    StreamParser parser(c.format, kContext);
    EXPECT_FALSE(parser.step_open()) << c.cli;
    EXPECT_EQ(parser.parse(c.start).steps.size(), 1u) << c.cli;
    EXPECT_TRUE(parser.step_open()) << c.cli;
    EXPECT_EQ(parser.parse(c.end).steps.size(), 1u) << c.cli;
    EXPECT_FALSE(parser.step_open()) << c.cli;
    EXPECT_EQ(parser.parse(c.start_without_id).steps.size(), 1u) << c.cli;
    EXPECT_FALSE(parser.step_open()) << c.cli;
  }
  EXPECT_FALSE(StreamParser(/*plain_text=*/true).step_open());
}

// A parser remembers calls that have started so their results can be matched. This pins that the
// memory is bounded and that the oldest calls are forgotten first. The exact bound is left open:
// it only has to be below 1000.
TEST(AgentStepEvents, ATurnOfManyUnendedCallsKeepsOnlyTheNewest) {
  StreamParser parser(StreamFormat::GeminiJson, kContext);
  // Starts g0 to g999 and ends none of them, so they become steps s1 to s1000.
  for (int i = 0; i < 1000; ++i) {
    parser.parse(R"({"type":"tool_use","tool_name":"glob","tool_id":"g)" + std::to_string(i) +
                 R"(","parameters":{"pattern":"*"}})");
  }
  // g0 was forgotten, so its result is treated like that of a call never started: no step, and no
  // failure.
  EXPECT_TRUE(
      parser.parse(R"({"type":"tool_result","tool_id":"g0","status":"success"})").steps.empty());
  const auto last = parser.parse(R"({"type":"tool_result","tool_id":"g999","status":"success"})");
  // Stops the test here if the step is absent, as the next line indexes into the vector.
  ASSERT_EQ(last.steps.size(), 1u);
  // Numbering goes on counting past forgotten calls. An id taken from the number of calls still
  // remembered would be lower and could repeat one already sent.
  EXPECT_EQ(last.steps[0].id, "s1000");
}

}  // namespace
}  // namespace tovanix::agent_providers
