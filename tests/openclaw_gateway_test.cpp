// OpenClaw: discovery from OpenClaw's own configuration file, and the streamed chat
// completion against a local stand-in for the gateway on 127.0.0.1.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "openclaw/openclaw_chunks.hpp"
#include "openclaw/openclaw_client.hpp"
#include "run_events/run_events.hpp"
#include "support/agent_env.hpp"
#include "support/loopback_http_server.hpp"
#include "support/waiting_window.hpp"

namespace tovanix::openclaw {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using nlohmann::ordered_json;
using testing::HttpExchange;
using testing::HttpReply;
using testing::LoopbackHttpServer;
namespace fs = std::filesystem;

// Each test gets its own view of where the configuration lives. The path is built here by hand, so
// a change of location in discover_openclaw shows up as a failure, and it takes the home directory
// as a parameter because the last discovery test tries two other directories.
class OpenClawDiscovery : public testing::AgentEnv {
 protected:
  fs::path config_path(const fs::path& home) const { return home / ".openclaw" / "openclaw.json"; }
  void write_config(const fs::path& home, const std::string& text) {
    fs::create_directories(home / ".openclaw");
    // The temporary stream truncates the old file and closes at the end of the statement, so the
    // new text is on disk before discovery reads it.
    std::ofstream(config_path(home)) << text;
  }
};

TEST_F(OpenClawDiscovery, ReadsThePortAndTokenOrTheirDefaults) {
  struct Case {
    std::string file;
    OpenClawConfig config;
  };
  // A field of the wrong type counts as absent and is not an error. The port given as the string
  // "19001", as -1 or as 19002.5 gives 18789, and the token 5 gives an empty token. A gateway that
  // is an array loses both settings.
  const std::vector<Case> cases = {
      {R"({"gateway":{"port":19001,"auth":{"mode":"token","token":"gw-secret"}},"agents":{}})",
       {"http://localhost:19001", "gw-secret"}},
      {"{}", {"http://localhost:18789", ""}},
      {R"({"gateway":{"port":"19001","auth":{"token":5}}})", {"http://localhost:18789", ""}},
      {R"({"gateway":{"port":-1,"auth":"gw-secret"}})", {"http://localhost:18789", ""}},
      {R"({"gateway":{"port":19002.5}})", {"http://localhost:18789", ""}},
      {R"({"gateway":[19003]})", {"http://localhost:18789", ""}},
  };
  for (const Case& c : cases) {
    write_config(home_, c.file);
    EXPECT_EQ(discover_openclaw(), c.config) << c.file;
  }
}

TEST_F(OpenClawDiscovery, AMissingOrUnusableFileGivesItsText) {
  const std::string path = config_path(home_).string();
  EXPECT_EQ(discover_openclaw().error(),
            "OpenClaw config not found at " + path +
                ". Install OpenClaw and run `openclaw gateway start`.");
  // A directory in the file's place exists but cannot be read, which must give a different text
  // from a file that is not there.
  fs::create_directories(config_path(home_));
  EXPECT_EQ(discover_openclaw().error(), "Failed to read " + path + ": Is a directory");
  // The directory has to go before write_config can create a regular file under the same name.
  fs::remove(config_path(home_));
  // The comma before the closing brace makes this invalid. Just the prefix and "parse error" are
  // compared, because the rest of the message is worded by the JSON library.
  write_config(home_, "{\"gateway\": {\"port\": 1,}");
  const auto invalid = discover_openclaw();
  ASSERT_FALSE(invalid);
  EXPECT_TRUE(invalid.error().starts_with("Invalid JSON in " + path + ": ")) << invalid.error();
  EXPECT_NE(invalid.error().find("parse error"), std::string::npos) << invalid.error();

  // A number beyond a double, and a file too large to be OpenClaw's: texts of their own.
  write_config(home_, R"({"gateway": {"port": 1e999}})");
  // 1e999 is well-formed JSON, and nlohmann reports it as out of range instead of as a parse
  // error. It must still come back as a returned text under the same prefix.
  EXPECT_TRUE(discover_openclaw().error().starts_with("Invalid JSON in " + path + ": "));
  fs::resize_file(config_path(home_), 64 * 1024 * 1024);  // sparse: costs no disk
  // The content is still unusable JSON at this point, so getting the size text shows that the size
  // is checked before parsing.
  EXPECT_EQ(discover_openclaw().error(),
            "Failed to read " + path + ": the file is larger than 1 MiB");
}

TEST_F(OpenClawDiscovery, WithoutHomeItLooksUnderUserProfileThenHere) {
  const fs::path profile = root_ / "profile";
  write_config(profile, R"({"gateway":{"port":20000}})");
  ::unsetenv("HOME");
  ::setenv("USERPROFILE", profile.c_str(), 1);
  // The two ports differ, so the result tells which file was read: 20000 stands for the profile,
  // 20001 for the current directory.
  EXPECT_EQ(discover_openclaw(), (OpenClawConfig{"http://localhost:20000", ""}));
  ::unsetenv("USERPROFILE");
  const fs::path here = root_ / "cwd";
  write_config(here, R"({"gateway":{"port":20001}})");
  // With both variables gone the lookup depends on the working directory, which is a setting of
  // the whole process.
  fs::current_path(here);
  EXPECT_EQ(discover_openclaw(), (OpenClawConfig{"http://localhost:20001", ""}));
}

TEST(GatewayStep, OnlyTheFirstChoicesContentIsText) {
  struct Case {
    std::string payload;
    GatewayStep step;
  };
  using Kind = GatewayStep::Kind;
  // Payloads are what follows "data: " in the stream. Those without usable text must equal a
  // default GatewayStep, whether the content is empty or null, the shape is wrong or the payload
  // is not JSON at all. "[DONE]" is not JSON either, so it has to be recognised before parsing can
  // dismiss it.
  const std::vector<Case> cases = {
      {R"({"choices":[{"index":0,"delta":{"content":"Hi"}}]})", {Kind::Text, "Hi"}},
      {R"({"choices":[{"delta":{"content":"one"}},{"delta":{"content":"two"}}]})",
       {Kind::Text, "one"}},
      {R"({"choices":[{"delta":{"role":"assistant"}}]})", {}},
      {R"({"choices":[{"delta":{"content":""}}]})", {}},
      {R"({"choices":[{"delta":{"content":null},"finish_reason":"stop"}]})", {}},
      {R"({"choices":[]})", {}},
      {R"({"choices":[],"usage":{"prompt_tokens":3}})", {}},
      {R"({"choices":{"delta":{"content":"x"}}})", {}},
      {R"({"choices":["x"]})", {}},
      {"[DONE]", {Kind::Finish, ""}},
      {"not json", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(gateway_step(c.payload), c.step) << c.payload;
}

// Builds one server-sent event; the blank line at its end is what completes it. The extra braces
// around the choice make "choices" an array holding one object.
std::string chunk(const json& delta) {
  return "data: " +
         json{{"id", "c1"},
              {"object", "chat.completion.chunk"},
              {"choices", {{{"index", 0}, {"delta", delta}}}}}
             .dump() +
         "\n\n";
}

class OpenClawStream : public ::testing::Test {
 protected:
  // Flattens the recorded events so that one comparison covers texts, order and ending: a text
  // becomes a plain string, and the closing chunk becomes an object such as {"final": null}.
  std::vector<ordered_json> texts_and_final() const {
    std::vector<ordered_json> out;
    for (const auto& e : window->events()) {
      // A non-fatal check is needed here, since the ASSERT macros cannot be used in a function
      // that returns a value.
      EXPECT_EQ(e.name, "agent-chunk") << "the gateway route reports no usage";
      out.push_back(e.payload["done"] == true ? ordered_json{{"final", e.payload["error"]}}
                                              : ordered_json(e.payload["chunk"]));
    }
    return out;
  }

  // Must stay above events, which is initialised from it; members are built in the order they are
  // declared.
  std::shared_ptr<testing::WaitingWindow> window = std::make_shared<testing::WaitingWindow>();
  run_events::RunEvents events{window, "r1"};
};

TEST_F(OpenClawStream, StreamsTheFirstChoicesContentUntilDone) {
  LoopbackHttpServer server([&](const HttpExchange&, HttpReply& reply) {
    reply.start_stream();
    // This write stops in the middle of a JSON string and after the first byte of a two-byte UTF-8
    // character, so the client has to hold the unfinished line back until the rest arrives.
    reply.write(chunk({{"role", "assistant"}}) + "data: {\"choices\":[]}\n\n" +
                chunk({{"content", "Hel"}}) +
                ": keep-alive\n\ndata: {\"choices\":[{\"delta\":{\"content\":\"lo \xC3");
    // Waiting for "Hel" shows that text is passed on while the response is still open, and it
    // keeps the two halves of the character in separate writes.
    ASSERT_TRUE(window->wait_for_texts(1));
    // The first byte here completes the character, giving "lo été". This event ends with CRLF line
    // ends while the others use LF, and the chunk after "[DONE]" must leave no trace.
    reply.write("\xA9t\xC3\xA9\"}}]}\r\n\r\n" + chunk(json::object()) +
                "data: {\"choices\":[],\"usage\":{\"total_tokens\":9}}\n\ndata: [DONE]\n\n" +
                chunk({{"content", "after done"}}));
  });
  ASSERT_TRUE(stream_openclaw({server.origin(), ""}, "", "hi", events));
  // On success stream_openclaw sends the closing chunk itself, here with a null error.
  EXPECT_EQ(texts_and_final(),
            (std::vector<ordered_json>{"Hel", "lo \xC3\xA9t\xC3\xA9", {{"final", nullptr}}}));
}

TEST_F(OpenClawStream, TheRequestCarriesTheTokenOnlyWhenThereIsOne) {
  LoopbackHttpServer server([&](const HttpExchange&, HttpReply& reply) {
    reply.start_stream();
    // An orderly end of the response counts as success, as both calls below expect.
    reply.write(chunk({{"content", "ok"}}));  // and the stream ends without [DONE]
  });
  ASSERT_TRUE(stream_openclaw({server.origin(), "gw-secret"}, "Be kind.", "Hello", events));
  ASSERT_TRUE(stream_openclaw({server.origin(), ""}, "", "Hello again", events));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/v1/chat/completions");
  EXPECT_EQ(requests[0].header("content-type"), "application/json");
  EXPECT_EQ(requests[0].header("authorization"), "Bearer gw-secret");
  // The body is compared byte for byte. nlohmann::json sorts object keys, which is why "content"
  // stands before "role".
  EXPECT_EQ(
      requests[0].body,
      R"({"messages":[{"content":"Be kind.","role":"system"},{"content":"Hello","role":"user"}],"model":"default","stream":true})");
  EXPECT_FALSE(requests[1].has_header("authorization"));
  // An empty system prompt adds no system message, so the user's message comes first.
  EXPECT_EQ(
      requests[1].body,
      R"({"messages":[{"content":"Hello again","role":"user"}],"model":"default","stream":true})");
}

TEST_F(OpenClawStream, FailuresGiveTheirTexts) {
  {
    LoopbackHttpServer server([](const HttpExchange&, HttpReply& reply) {
      // The reason phrase "Busy" must not appear in the error, which uses the standard phrase for
      // 503 and then quotes the body.
      reply.send(503, "Busy", R"({"error":"agent busy"})");
    });
    EXPECT_EQ(stream_openclaw({server.origin(), ""}, "", "p", events).error(),
              R"(OpenClaw returned 503 Service Unavailable: {"error":"agent busy"})");
  }
  // Both remaining calls use this port. The bad token gets its own text instead of the connection
  // text, so it is refused before connecting matters.
  const testing::RefusingPort port;
  EXPECT_EQ(stream_openclaw({port.origin(), ""}, "", "p", events).error(),
            "Cannot connect to OpenClaw gateway at " + port.origin() +
                ". Make sure it's running: `openclaw gateway start`");
  // A token that would break its header line is never sent.
  EXPECT_EQ(stream_openclaw({port.origin(), "t\r\nX-Injected: 1"}, "", "p", events).error(),
            "OpenClaw request failed: the Authorization header is not valid in HTTP");
  // A failure is handed back to the caller and sends nothing to the window, not even a closing
  // chunk.
  EXPECT_TRUE(window->events().empty());
}

TEST_F(OpenClawStream, TheWholeRequestLimitEndsAStreamStillSendingText) {
  LoopbackHttpServer server([&](const HttpExchange&, HttpReply& reply) {
    reply.start_stream();
    // Each piece goes out once the one before it has arrived, until the client gives up.
    for (std::size_t i = 1;; ++i) {
      if (!reply.write(chunk({{"content", "."}})) || !window->wait_for_texts(i)) return;
    }
  });
  // Pieces keep arriving, so a limit on silence would not end this stream; the 700 ms count for
  // the request as a whole.
  const auto result =
      stream_openclaw({server.origin(), ""}, "", "p", events, http::Limits{.total = 700ms});
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("Stream read error: ")) << result.error();
  // More than one event means that text was being delivered before the limit struck, so the
  // failure is not one of connecting.
  EXPECT_GT(window->events().size(), 1u);
  events.finish(result.error());  // as the run worker does; it also releases the server
}

}  // namespace
}  // namespace tovanix::openclaw
