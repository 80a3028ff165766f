/*
 * Feeds output lines one at a time to a StreamParser and checks the text, session id and usage
 * returned for each. In plain-text mode even valid JSON goes out as text; otherwise JSON objects
 * are picked apart. A parser carries state between lines: held blank lines in plain-text mode, and
 * seen_delta, which keeps a full message from repeating streamed text. Tests of that state reuse
 * one parser in order, while the larger tables build a new one per case.
 */
#include "agent_providers/stream_parser.hpp"

#include <gtest/gtest.h>

namespace tovanix::agent_providers {
namespace {

TEST(StreamParser, PlainTextLinesPassThroughWithALineFeed) {
  StreamParser parser(/*plain_text=*/true);
  EXPECT_EQ(parser.parse(" \t ").text, "");
  EXPECT_EQ(parser.parse("   indented").text, "   indented\n");
  EXPECT_EQ(parser.parse(R"({"session_id":"s","delta":{"text":"x"}})").text,
            "{\"session_id\":\"s\",\"delta\":{\"text\":\"x\"}}\n");
  EXPECT_EQ(parser.parse("{}").session_id, std::nullopt);
}

// A reply's blank lines separate its paragraphs and stand inside its code blocks: those
// between text lines are kept, each going out with the text line that follows it, so
// blank lines before the first text and after the last one are still dropped.
TEST(StreamParser, PlainTextKeepsBlankLinesBetweenTextLines) {
  StreamParser parser(/*plain_text=*/true);
  // Held blank lines keep their own whitespace: before "b = 2" the parser holds "" and "  \t", so
  // that call returns "\n  \t\nb = 2\n".
  const std::vector<std::pair<std::string, std::string>> lines = {
      {"", ""},         {"  ", ""},         {"First paragraph.", "First paragraph.\n"},
      {"", ""},         {"```", "\n```\n"}, {"a = 1", "a = 1\n"},
      {"", ""},         {"  \t", ""},       {"b = 2", "\n  \t\nb = 2\n"},
      {"```", "```\n"}, {"", ""},           {"", ""},
  };
  std::string reply;
  for (const auto& [line, text] : lines) {
    const std::string got = parser.parse(line).text;
    EXPECT_EQ(got, text) << "line \"" << line << "\"";
    reply += got;
  }
  EXPECT_EQ(reply, "First paragraph.\n\n```\na = 1\n\n  \t\nb = 2\n```\n");
}

// A line must be valid JSON as a whole, so an object with trailing characters goes out as text.
// Valid JSON of another type, such as an array or a string, yields an empty ParsedLine instead.
TEST(StreamParser, ClaudeLinesThatAreNotJsonObjects) {
  StreamParser parser(false);
  EXPECT_EQ(parser.parse("not json").text, "not json\n");
  EXPECT_EQ(parser.parse("").text, "");
  EXPECT_EQ(parser.parse("[1,2]"), ParsedLine{});
  EXPECT_EQ(parser.parse("\"text\""), ParsedLine{});
  EXPECT_EQ(parser.parse("{\"a\":1} trailing").text, "{\"a\":1} trailing\n");
}

// The order matters: "Hel" and "lo" arrive as deltas, one nested under event and one at top level,
// so the full "Hello" yields no text. Otherwise the reply would read "HelloHello".
TEST(StreamParser, DeltasThenTheRepeatedFullMessage) {
  StreamParser parser(false);
  const std::vector<std::pair<std::string, std::string>> lines = {
      {R"({"type":"stream_event","event":{"delta":{"type":"text_delta","text":"Hel"}}})", "Hel"},
      {R"({"type":"stream_event","event":{"type":"message_stop"}})", ""},
      {R"({"delta":{"text":"lo"}})", "lo"},
      {R"({"type":"assistant","message":{"content":[{"type":"text","text":"Hello"}]},"session_id":"s1"})",
       ""},
  };
  for (const auto& [line, text] : lines) EXPECT_EQ(parser.parse(line).text, text) << line;
  EXPECT_TRUE(parser.seen_delta);
  // The suppressed message still reports its session.
  EXPECT_EQ(parser.parse(lines[3].first).session_id, "s1");
}

TEST(StreamParser, FullMessagesWithoutDeltas) {
  struct Case {
    const char* line;
    const char* text;
  };
  // Top-level content wins over message.content, and text blocks are joined in order. A block
  // counts only if its type is exactly "text" and its text is a string. In the last case the
  // delta's text is a number, so it is no delta and content is used.
  for (
      const Case& c : {
          Case{R"({"message":{"content":[{"type":"text","text":"a"},{"type":"text","text":"b"}]}})",
               "ab"},
          Case{
              R"({"content":[{"type":"text","text":"top"}],"message":{"content":[{"type":"text","text":"inner"}]}})",
              "top"},
          Case{R"({"message":{"content":[{"type":"tool_use","name":"Read"}]}})", ""},
          Case{R"({"message":{"content":[{"type":"text","text":5},{"type":"Text","text":"x"}]}})",
               ""},
          Case{R"({"message":{"content":"not an array"}})", ""},
          Case{R"({"delta":{"text":7},"content":[{"type":"text","text":"fallthrough"}]})",
               "fallthrough"},
      }) {
    StreamParser parser(false);
    EXPECT_EQ(parser.parse(c.line).text, c.text) << c.line;
    EXPECT_FALSE(parser.seen_delta) << c.line;
  }
}

// A delta counts by having a string as its text, whatever the length, so an empty one sets the
// flag too.
TEST(StreamParser, EmptyDeltaMarksDeltasSeen) {
  StreamParser parser(false);
  EXPECT_EQ(parser.parse(R"({"event":{"delta":{"text":""}}})").text, "");
  EXPECT_TRUE(parser.seen_delta);
}

TEST(StreamParser, Usage) {
  struct Case {
    const char* line;
    std::optional<Usage> usage;
  };
  // The first input total is 10 + 5 + 3 = 18. Cache counts are added only to a valid input_tokens:
  // without one, 3 cached tokens still give 0. With neither an input nor an output count there is
  // no usage, even if a cost is given. A cost of 0 stays 0.0, distinct from no cost. Without a
  // model, the smallest modelUsage key is taken: alpha, although zeta stands first.
  const std::vector<Case> cases = {
      {R"({"usage":{"input_tokens":10,"cache_creation_input_tokens":5,"cache_read_input_tokens":3,"output_tokens":7},"total_cost_usd":0.5,"model":"m"})",
       Usage{18, 7, 0.5, "m"}},
      {R"({"usage":{"output_tokens":7,"cache_read_input_tokens":3}})",
       Usage{0, 7, std::nullopt, std::nullopt}},
      {R"({"usage":{"input_tokens":-1,"cache_read_input_tokens":3},"total_cost_usd":1})",
       std::nullopt},
      {R"({"usage":{},"total_cost_usd":1.5})", std::nullopt},
      {R"({"usage":{"input_tokens":2.5,"output_tokens":1},"total_cost_usd":0})",
       Usage{0, 1, 0.0, std::nullopt}},
      {R"({"usage":{"input_tokens":1,"cache_creation_input_tokens":"5"},"usage_cost":3,"modelUsage":{"zeta":{},"alpha":{}}})",
       Usage{1, 0, std::nullopt, "alpha"}},
      {R"({"usage":{"input_tokens":1},"model":5,"modelUsage":{}})",
       Usage{1, 0, std::nullopt, std::nullopt}},
      {R"({"message":{"usage":{"input_tokens":1}}})", std::nullopt},
  };
  for (const Case& c : cases) {
    StreamParser parser(false);
    EXPECT_EQ(parser.parse(c.line).usage, c.usage) << c.line;
  }
}

// One parser reads all three lines, so this also shows that "abc" is not carried over into later
// results.
TEST(StreamParser, SessionIdOnlyWhenAString) {
  StreamParser parser(false);
  EXPECT_EQ(parser.parse(R"({"session_id":"abc"})").session_id, "abc");
  EXPECT_EQ(parser.parse(R"({"session_id":12})").session_id, std::nullopt);
  EXPECT_EQ(parser.parse(R"({"message":{"session_id":"inner"}})").session_id, std::nullopt);
}

// The fast reader must read every line as the checked nlohmann-json reader does, or leave
// it to that reader.
TEST(StreamParser, ReadsEveryLineAsTheCheckedReader) {
  // These are inputs on which two JSON readers easily disagree: escaped or duplicate keys, number
  // limits, broken syntax, invalid UTF-8. 18446744073709551615 is the largest unsigned 64-bit
  // value; 99999999999999999999 does not fit. Lines with bytes such as \xFF need ordinary
  // literals, as a raw string would keep the backslash.
  const std::vector<std::string> lines = {
      R"({"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"a\n\"b\" \u00e9\ud83d\ude00"}},"session_id":"s"})",
      R"({"type":"stream_event","event":{"delta":{"text":1}},"delta":{"text":"top"}})",
      R"({"type":"stream_event","event":{"other":1},"delta":{"text":"top"}})",
      R"({"event":"not an object","delta":{"text":"top"}})",
      R"({"delta":{"text":"first"},"delta":{"text":"last wins"}})",
      R"({"session_id":"one","session_id":2})",
      R"({"session\u005fid":"escaped key"})",
      R"({"message":{"content":[{"type":"text","text":"a","type":"tool_use"},{"text":"b","type":"text"},null,[1]]}})",
      R"({"content":5,"message":{"content":[{"type":"text","text":"unused"}]}})",
      R"({"type":"result","is_error":true,"result":"failed","api_error":"no_credential"})",
      R"({"type":"result","is_error":1,"result":"not flagged"})",
      R"({"is_api_error_message":true,"error":"authentication_failed","message":{"content":[{"type":"text","text":"Not logged in"}]}})",
      R"({"usage":{"input_tokens":18446744073709551615,"output_tokens":-0},"total_cost_usd":1e2})",
      R"({"usage":{"input_tokens":1,"output_tokens":2},"modelUsage":{"b":{},"a\u0000":{},"a":{}},"model":null})",
      R"({"usage":{"input_tokens":1e0,"output_tokens":3},"total_cost_usd":"1"})",
      R"({"usage":{"input_tokens":99999999999999999999}})",
      R"({"a":[1,2,{"b":[true,false,null]}],"delta":{"text":"deep"}})",
      R"({"a":nul,"delta":{"text":"x"}})",
      R"({"a":tru,"delta":{"text":"x"}})",
      R"({"a":1.,"delta":{"text":"x"}})",
      R"({"a":"\x","delta":{"text":"x"}})",
      R"({"a":"\ud800","delta":{"text":"x"}})",
      R"({"a":[1,}],"delta":{"text":"x"}})",
      R"({"a":1,})",
      R"({"a" 1})",
      R"({"delta":{"text":"x"}} {})",
      R"({"delta":{"text":"x"}}])",
      R"({"delta":{"text":"x"})",
      "{\"delta\":{\"text\":\"bad \xFF byte\"}}",
      "{\"skipped\":\"bad \xC0\xAF\",\"delta\":{\"text\":\"x\"}}",
      "{\"delta\":{\"text\":\"raw\ttab\"}}",
      "  {\"delta\":{\"text\":\"spaced\"}}  ",
      "[]",
      "null",
      "12",
      "",
      "plain text \xFF",
  };
  for (const std::string& line : lines) {
    StreamParser parser(false);
    bool seen_delta = false;
    EXPECT_EQ(parser.parse(line), parse_json_line_checked(line, seen_delta)) << line;
    // A wrong flag would not show in this line's result, only in how a later full message is
    // treated.
    EXPECT_EQ(parser.seen_delta, seen_delta) << line;
  }
}

}  // namespace
}  // namespace tovanix::agent_providers
