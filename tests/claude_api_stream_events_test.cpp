// The pure parts of the streaming clients: UTF-8 decoding of pieces, the server-sent
// event line rules, the Messages API event dispatch and the request body.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "claude_api/claude_request_body.hpp"
#include "claude_api/claude_stream_events.hpp"
#include "http/sse_lines.hpp"
#include "http/utf8_stream_decoder.hpp"
#include "text/utf8.hpp"

namespace tovanix::claude_api {
namespace {

using nlohmann::json;
using Kind = StreamStep::Kind;

// Byte strings with characters of every length and the invalid forms around them.
const std::vector<std::string> kByteStreams = {
    "plain ascii",
    "caf\xC3\xA9 cr\xC3\xA8me \xE2\x82\xAC \xF0\x9F\x98\x80 end",
    "\xF0\x9F\x98\x80\xF0\x9F\x98\x81",
    "bad \xFF byte, lone \x80 continuation",
    "cut \xE2\x82 then ascii",
    "cut at the end \xF0\x9F\x98",
    "overlong \xE0\x80\xAF, surrogate \xED\xA0\x80, too high \xF4\x90\x80\x80",
    "\xC3",
};

std::string decode_in_pieces(const std::string& bytes, std::size_t a, std::size_t b) {
  http::Utf8StreamDecoder decoder;
  std::string out = decoder.decode(std::string_view(bytes).substr(0, a));
  out += decoder.decode(std::string_view(bytes).substr(a, b - a));
  out += decoder.decode(std::string_view(bytes).substr(b));
  return out + decoder.finish();
}

TEST(Utf8StreamDecoder, AnySplitDecodesLikeTheWholeStream) {
  for (const std::string& bytes : kByteStreams) {
    const std::string whole = text::utf8_lossy(bytes);
    for (std::size_t a = 0; a <= bytes.size(); ++a) {
      for (std::size_t b = a; b <= bytes.size(); ++b) {
        ASSERT_EQ(decode_in_pieces(bytes, a, b), whole)
            << text::debug_quoted(bytes) << " split at " << a << " and " << b;
      }
    }
  }
}

TEST(Utf8StreamDecoder, ACharacterSplitByPiecesArrivesWhole) {
  http::Utf8StreamDecoder decoder;
  EXPECT_EQ(decoder.decode("caf\xC3"), "caf");
  EXPECT_EQ(decoder.decode("\xA9"), "\xC3\xA9");
  EXPECT_EQ(decoder.decode("\xF0\x9F"), "");
  EXPECT_EQ(decoder.decode("\x98"), "");
  EXPECT_EQ(decoder.decode("\x80!"), "\xF0\x9F\x98\x80!");
  // Invalid bytes are not held back: they are replaced at once.
  EXPECT_EQ(decoder.decode("\xFF\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(decoder.decode("\xE2\x82"), "");
  EXPECT_EQ(decoder.finish(), "\xEF\xBF\xBD");
}

std::vector<std::string> payloads_of(const std::vector<std::string_view>& pieces) {
  http::SseDataLines lines;
  std::vector<std::string> out;
  for (const std::string_view piece : pieces) {
    lines.feed(piece, [&](std::string_view payload) {
      out.emplace_back(payload);
      return true;
    });
  }
  return out;
}

TEST(SseDataLines, OnlyCompleteDataLinesGiveTrimmedPayloads) {
  struct Case {
    std::string stream;
    std::vector<std::string> payloads;
  };
  const std::vector<Case> cases = {
      {"data: {\"a\":1}\n", {"{\"a\":1}"}},
      {"event: message_start\ndata: x\n\n", {"x"}},
      {": a comment\nid: 7\nretry: 10\n", {}},
      {"data:{\"no\":\"blank\"}\n", {}},
      {"DATA: x\nData: y\n", {}},
      {"data: crlf\r\n", {"crlf"}},
      {"data: carriage returns\r\r\n", {"carriage returns"}},
      {"data: \t padded \t \n", {"padded"}},
      {"data: \n", {""}},
      {"data:\n", {}},
      {"data: one\ndata: two\n", {"one", "two"}},
      {"data: no line feed yet", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(payloads_of({c.stream}), c.payloads) << text::debug_quoted(c.stream);
  }
}

TEST(SseDataLines, PiecesMaySplitLinesAndCharactersAnywhere) {
  const std::string stream =
      "event: content_block_delta\r\ndata: {\"text\":\"H\xC3\xA9\"}\r\n\r\n"
      "data: {\"text\":\"\xF0\x9F\x98\x80 \xE2\x82\xAC\"}\n: ping\ndata: [DONE]\n";
  const std::vector<std::string> expected = {
      "{\"text\":\"H\xC3\xA9\"}", "{\"text\":\"\xF0\x9F\x98\x80 \xE2\x82\xAC\"}", "[DONE]"};
  for (std::size_t a = 0; a <= stream.size(); ++a) {
    for (std::size_t b = a; b <= stream.size(); ++b) {
      const std::string_view s(stream);
      ASSERT_EQ(payloads_of({s.substr(0, a), s.substr(a, b - a), s.substr(b)}), expected)
          << "split at " << a << " and " << b;
    }
  }
}

TEST(SseDataLines, AHandlerStopsTheStream) {
  http::SseDataLines lines;
  std::vector<std::string> seen;
  const auto stop_at_two = [&](std::string_view payload) {
    seen.emplace_back(payload);
    return payload != "2";
  };
  EXPECT_TRUE(lines.feed("data: 1\n", stop_at_two));
  EXPECT_FALSE(lines.feed("data: 2\ndata: 3\n", stop_at_two));
  EXPECT_EQ(seen, (std::vector<std::string>{"1", "2"}));
}

TEST(ClaudeStreamEvents, EachPayloadTypeHasItsStep) {
  struct Case {
    std::string payload;
    StreamStep step;
  };
  const std::vector<Case> cases = {
      {R"({"type":"content_block_delta","delta":{"type":"text_delta","text":"Hi"}})",
       {Kind::Text, "Hi"}},
      {R"({"type":"content_block_delta","delta":{"text":""}})", {}},
      {R"({"type":"content_block_delta","delta":{"text":7}})", {}},
      {R"({"type":"content_block_delta","delta":{"type":"input_json_delta","partial_json":"{"}})",
       {}},
      {R"({"type":"message_stop"})", {Kind::Finish, ""}},
      {"[DONE]", {Kind::Finish, ""}},
      {R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})",
       {Kind::Error, "Overloaded"}},
      {R"({"type":"error","error":{"type":"overloaded_error"}})",
       {Kind::Error, "Unknown API error"}},
      {R"({"type":"error","error":{"message":42}})", {Kind::Error, "Unknown API error"}},
      {R"({"type":"error"})", {Kind::Error, "Unknown API error"}},
      {R"({"type":"ping"})", {}},
      {R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})", {}},
      {R"({"type":5})", {}},
      {R"(["type","error"])", {}},
      {"{not json", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    ClaudeStreamEvents stream;
    EXPECT_EQ(stream.handle(c.payload), c.step) << c.payload;
  }
}

TEST(ClaudeStreamEvents, CountsComeFromMessageStartAndMessageDelta) {
  struct Case {
    std::vector<std::string> payloads;
    std::uint64_t input, output;
  };
  const std::vector<Case> cases = {
      {{R"({"type":"message_start","message":{"usage":{"input_tokens":12,"output_tokens":1}}})",
        R"({"type":"message_delta","usage":{"output_tokens":40}})"},
       12,
       40},
      {{R"({"type":"message_start","message":{"usage":{"input_tokens":12}}})",
        R"({"type":"message_delta","usage":{"input_tokens":15,"output_tokens":3}})"},
       15,
       3},
      // Only unsigned integers count.
      {{R"({"type":"message_start","message":{"usage":{"input_tokens":-1,"output_tokens":2.5}}})",
        R"({"type":"message_delta","usage":{"output_tokens":"9"}})"},
       0,
       0},
      {{R"({"type":"message_start","message":{"usage":"none"}})",
        R"({"type":"message_delta","usage":[1,2]})"},
       0,
       0},
  };
  for (const Case& c : cases) {
    ClaudeStreamEvents stream;
    for (const auto& p : c.payloads) EXPECT_EQ(stream.handle(p), StreamStep{}) << p;
    EXPECT_EQ(stream.input_tokens(), c.input) << c.payloads.front();
    EXPECT_EQ(stream.output_tokens(), c.output) << c.payloads.front();
  }
}

TEST(ClaudeRequestBody, KeysAreSortedAndSystemOnlyWhenGiven) {
  const json image = {{"type", "image"}, {"source", {{"type", "url"}, {"url", "https://f/x.png"}}}};
  EXPECT_EQ(
      build_request_body({image}, "Hello", "Be brief").dump(),
      R"({"max_tokens":64000,"messages":[{"content":[{"source":{"type":"url","url":"https://f/x.png"},"type":"image"},{"text":"Hello","type":"text"}],"role":"user"}],"model":"claude-sonnet-5","stream":true,"system":"Be brief"})");
  EXPECT_EQ(
      build_request_body({}, "Hello", "").dump(),
      R"({"max_tokens":64000,"messages":[{"content":[{"text":"Hello","type":"text"}],"role":"user"}],"model":"claude-sonnet-5","stream":true})");
}

}  // namespace
}  // namespace tovanix::claude_api
