// stream_claude_api against a local stand-in for the Messages API on 127.0.0.1.
#include "claude_api/claude_api_client.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "run_events/run_events.hpp"
#include "support/captured_log.hpp"
#include "support/loopback_http_server.hpp"
#include "support/waiting_window.hpp"

namespace tovanix::claude_api {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using nlohmann::ordered_json;
using testing::HttpExchange;
using testing::HttpReply;
using testing::LoopbackHttpServer;

constexpr std::string_view kKey = "sk-ant-TEST-KEY-0123";

std::string sse(const json& event) {
  return "event: x\ndata: " + event.dump() + "\n\n";
}
std::string text_delta(std::string_view text) {
  return sse({{"type", "content_block_delta"},
              {"index", 0},
              {"delta", {{"type", "text_delta"}, {"text", text}}}});
}
std::string message_start(int input, int output) {
  return sse(
      {{"type", "message_start"},
       {"message",
        {{"id", "msg_1"}, {"usage", {{"input_tokens", input}, {"output_tokens", output}}}}}});
}
std::string message_delta(int output) {
  return sse({{"type", "message_delta"},
              {"delta", {{"stop_reason", "end_turn"}}},
              {"usage", {{"output_tokens", output}}}});
}
const std::string kStop = sse({{"type", "message_stop"}});

ordered_json text_event(std::string_view text) {
  return {{"event", "agent-chunk"},
          {"responseId", "r1"},
          {"chunk", text},
          {"done", false},
          {"error", nullptr}};
}
ordered_json final_event(ordered_json error = nullptr) {
  return {{"event", "agent-chunk"},
          {"responseId", "r1"},
          {"chunk", ""},
          {"done", true},
          {"error", error}};
}
ordered_json usage_event(int input, int output) {
  return {{"event", "agent-usage"},     {"responseId", "r1"},   {"provider", "claude"},
          {"model", "claude-sonnet-5"}, {"inputTokens", input}, {"outputTokens", output},
          {"costUsd", nullptr}};
}

class ClaudeApiClient : public ::testing::Test {
 protected:
  // Runs one turn against `server`; the client's result.
  std::expected<void, std::string> stream(const std::string& origin,
                                          ClaudeApiRequest request = {}) {
    if (request.api_key.empty()) request.api_key = kKey;
    if (request.prompt.empty()) request.prompt = "Describe the picture";
    const ApiEndpoint endpoint{.origin = origin, .limits = limits};
    return stream_claude_api(request, endpoint, events);
  }

  // The run's events, each with its name folded in, for comparing whole sequences.
  std::vector<ordered_json> emitted() const {
    std::vector<ordered_json> out;
    for (const auto& e : window->events()) {
      ordered_json flat{{"event", e.name}};
      for (const auto& [k, v] : e.payload.items()) flat[k] = v;
      out.push_back(std::move(flat));
    }
    return out;
  }

  http::Limits limits{.connect = 5s, .read_idle = 30s, .total = {}};
  std::shared_ptr<testing::WaitingWindow> window = std::make_shared<testing::WaitingWindow>();
  run_events::RunEvents events{window, "r1"};
};

TEST_F(ClaudeApiClient, StreamsWholeCharactersAcrossPiecesThenUsageThenTheFinalChunk) {
  LoopbackHttpServer server([&](const HttpExchange&, HttpReply& reply) {
    reply.start_stream();
    // The second delta's line, and its "é", are cut in two; the rest follows only once
    // the first piece has been taken in.
    reply.write(message_start(12, 1) + text_delta("Hé") +
                "data: {\"type\":\"content_block_delta\",\"delta\":{\"text\":\" caf\xC3");
    ASSERT_TRUE(window->wait_for_texts(1));
    reply.write("\xA9 cr\xC3\xA8me\"}}\r\n\r\n" + sse({{"type", "ping"}}) + message_delta(40) +
                kStop + text_delta("after the end"));
  });
  testing::CapturedLog log;
  ASSERT_TRUE(stream(server.origin()));
  EXPECT_EQ(emitted(), (std::vector<ordered_json>{text_event("Hé"), text_event(" café crème"),
                                                  usage_event(12, 40), final_event()}));
  EXPECT_NE(log.text().find("[claude_api] Response status: 200 OK"), std::string::npos);
  EXPECT_EQ(log.text().find(kKey), std::string::npos) << "the key must never be logged";
}

TEST_F(ClaudeApiClient, TheRequestCarriesTheKeyTheVersionAndASortedBody) {
  LoopbackHttpServer server([](const HttpExchange&, HttpReply& reply) {
    reply.start_stream();
    reply.write(kStop);
  });
  ClaudeApiRequest request{
      .api_key = std::string(kKey),
      .prompt = "What is in it?",
      .system_prompt = "You are terse.",
      .conversation_context = "alice: hi",
      .attachments = {{"a1", "cat.png", "image/png", 2048, "https://files.test/cat.png"},
                      {"a2", "spec.pdf", "application/pdf", 99, "https://files.test/spec.pdf"}},
      .api_base_url = "http://127.0.0.1:1",
      .auth_token = std::nullopt,
  };
  ASSERT_TRUE(stream(server.origin(), request));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const HttpExchange& sent = requests[0];
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.target, "/v1/messages");
  EXPECT_EQ(sent.header("x-api-key"), kKey);
  EXPECT_EQ(sent.header("anthropic-version"), "2023-06-01");
  EXPECT_EQ(sent.header("content-type"), "application/json");
  EXPECT_FALSE(sent.has_header("authorization"));
  const std::string composed =
      "Below is the recent conversation history for context. Respond ONLY to the final user "
      "message. Be conversational and concise — reply directly to the user as a chat "
      "participant. Do NOT narrate your thought process, planning steps, or internal reasoning. "
      "Do NOT describe actions you would take (e.g. \"I should...\", \"Let me...\", \"I "
      "will...\"). Just answer.\n\nalice: hi\n\n---\n\nWhat is in it?";
  EXPECT_EQ(
      sent.body,
      R"({"max_tokens":64000,"messages":[{"content":[)"
      R"({"source":{"type":"url","url":"https://files.test/cat.png"},"type":"image"},)"
      R"({"source":{"type":"url","url":"https://files.test/spec.pdf"},"type":"document"},)"
      R"({"text":)" +
          json(composed).dump() +
          R"(,"type":"text"}],"role":"user"}],"model":"claude-sonnet-5","stream":true,"system":"You are terse."})");
  // No usage when nothing was counted.
  EXPECT_EQ(emitted(), (std::vector<ordered_json>{final_event()}));
}

TEST_F(ClaudeApiClient, EachWayAStreamEndsGivesItsEvents) {
  struct Case {
    std::string name;
    std::string body;
    std::vector<ordered_json> events;
  };
  const std::vector<Case> cases = {
      {"zero counts",
       message_start(0, 0) + text_delta("ok") + message_delta(0) + kStop,
       {text_event("ok"), final_event()}},
      {"no message_stop",
       message_start(5, 0) + text_delta("cut short"),
       {text_event("cut short"), usage_event(5, 0), final_event()}},
      {"[DONE]",
       message_start(3, 0) + "data: [DONE]\n\n" + text_delta("never"),
       {usage_event(3, 0), final_event()}},
      {"error event",
       message_start(9, 9) + text_delta("partial") +
           sse({{"type", "error"},
                {"error", {{"type", "overloaded_error"}, {"message", "Overloaded"}}}}) +
           text_delta("never"),
       {text_event("partial"), final_event("Overloaded")}},
      {"error event without a message",
       sse({{"type", "error"}, {"error", {{"type", "api_error"}}}}),
       {final_event("Unknown API error")}},
      {"data without its blank",
       "data:" + json{{"type", "content_block_delta"}, {"delta", {{"text", "x"}}}}.dump() + "\n" +
           kStop,
       {final_event()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window = std::make_shared<testing::WaitingWindow>();
    run_events::RunEvents run{window, "r1"};
    LoopbackHttpServer server([&](const HttpExchange&, HttpReply& reply) {
      reply.start_stream();
      reply.write(c.body);
    });
    const ApiEndpoint endpoint{.origin = server.origin(), .limits = limits};
    EXPECT_TRUE(stream_claude_api({.api_key = "k", .prompt = "p"}, endpoint, run));
    EXPECT_EQ(emitted(), c.events);
  }
}

TEST_F(ClaudeApiClient, FailureStatusesGiveTheirTexts) {
  struct Case {
    int status;
    std::string reason;
    std::string body;
    std::string failure;
  };
  const std::vector<Case> cases = {
      {400, "Bad Request",
       R"({"type":"error","error":{"type":"invalid_request_error","message":"max_tokens: too large"}})",
       "Anthropic API error: max_tokens: too large"},
      {400, "Bad Request", "not json at all",
       "Anthropic API returned 400 Bad Request: not json at all"},
      {400, "Bad Request", R"({"error":{"message":7}})",
       R"(Anthropic API returned 400 Bad Request: {"error":{"message":7}})"},
      // The standard reason phrase, whatever the server wrote.
      {401, "Nope", R"({"error":{"message":"invalid x-api-key"}})",
       "Invalid Anthropic API key. Check your API key in Settings."},
      {429, "Too Many Requests", "{}",
       "Anthropic API rate limit exceeded. Please wait and try again."},
      {500, "Oops", "upstream \xFF failed",
       "Anthropic API returned 500 Internal Server Error: upstream \xEF\xBF\xBD failed"},
      {404, "Not Found", "", "Anthropic API returned 404 Not Found: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    LoopbackHttpServer server(
        [&](const HttpExchange&, HttpReply& reply) { reply.send(c.status, c.reason, c.body); });
    const auto result = stream(server.origin());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.failure);
  }
  EXPECT_TRUE(window->events().empty()) << "the caller ends a failed run, not the client";
}

TEST_F(ClaudeApiClient, ARefusedConnectionCannotConnect) {
  const testing::RefusingPort port;
  const auto result = stream(port.origin());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Cannot connect to Anthropic API. Check your internet connection.");
}

TEST_F(ClaudeApiClient, TheReadLimitEndsAStalledRequestOrStream) {
  limits.read_idle = 300ms;
  {
    // Connected, but no answer at all.
    LoopbackHttpServer server(
        [](const HttpExchange&, HttpReply& reply) { reply.wait_for_close(); });
    const auto result = stream(server.origin());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Anthropic API request timed out.");
  }
  {
    // Some text, then silence.
    LoopbackHttpServer server([](const HttpExchange&, HttpReply& reply) {
      reply.start_stream();
      reply.write(message_start(4, 0) + text_delta("thinking"));
      reply.wait_for_close();
    });
    const auto result = stream(server.origin());
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("Stream read error: ")) << result.error();
    EXPECT_EQ(emitted(), (std::vector<ordered_json>{text_event("thinking")}));
  }
}

}  // namespace
}  // namespace tovanix::claude_api
