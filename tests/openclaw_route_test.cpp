// The gateway route of run_agent_stream: discovery before the run is accepted, afresh for
// every turn, and the streamed turn on a local stand-in gateway.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "agent_providers/composed_prompt.hpp"
#include "support/loopback_http_server.hpp"
#include "support/run_harness.hpp"

namespace tovanix::openclaw {
namespace {

using nlohmann::json;
using testing::HttpExchange;
using testing::HttpReply;
using testing::LoopbackHttpServer;

// A gateway that answers every turn with its own name.
testing::HttpHandler gateway_named(const std::string& name) {
  // The name is captured by value because the handler outlives the call, and the reference may be
  // bound to a temporary string.
  return [name](const HttpExchange&, HttpReply& reply) {
    reply.start_stream();
    reply.write("data: " + json{{"choices", {{{"delta", {{"content", "from " + name}}}}}}}.dump() +
                "\n\ndata: [DONE]\n\n");
  };
}

class GatewayRoute : public testing::RunHarness {
 protected:
  // Replaces the whole file, so a second call within a test moves the gateway for the next turn.
  void point_config_at(int port, const std::string& token) {
    std::filesystem::create_directories(home_ / ".openclaw");
    std::ofstream(home_ / ".openclaw" / "openclaw.json")
        << json{{"gateway", {{"port", port}, {"auth", {{"token", token}}}}}}.dump();
  }
  commands::AgentRunRequest gateway_request(const std::string& id) {
    auto r = request("OpenClaw", id);
    r.project_dir = "";  // the gateway needs no working directory
    r.system_prompt = "Be brief.";
    // The context is not sent as a message of its own; it is composed into the user's message.
    r.conversation_context = "bob: hello";
    return r;
  }
};

TEST_F(GatewayRoute, WithoutItsConfigFileTheCommandIsRejected) {
  // Discovery fails before the run is accepted, so the caller gets the error directly and the
  // window sees no closing chunk.
  const auto started = commands::run_agent_stream(*host_, window_, gateway_request("r1"));
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().display(), "OpenClaw config not found at " +
                                           (home_ / ".openclaw" / "openclaw.json").string() +
                                           ". Install OpenClaw and run `openclaw gateway start`.");
  EXPECT_TRUE(window_->events().empty());
}

TEST_F(GatewayRoute, EachTurnReadsTheConfigAfresh) {
  LoopbackHttpServer first(gateway_named("first"));
  LoopbackHttpServer second(gateway_named("second"));
  // The same host serves both turns. Changing port and token together shows that neither is kept
  // from the first turn.
  point_config_at(first.port(), "tok-1");
  EXPECT_EQ(testing::reply_text(run(gateway_request("r1"))), "from first");
  point_config_at(second.port(), "tok-2");
  const auto events = run(gateway_request("r2"));
  EXPECT_EQ(testing::reply_text(events), "from second");
  EXPECT_EQ(testing::final_error(events), nullptr);

  // One request each proves that the second turn did not contact the first gateway as well.
  ASSERT_EQ(first.requests().size(), 1u);
  ASSERT_EQ(second.requests().size(), 1u);
  EXPECT_EQ(first.requests()[0].header("authorization"), "Bearer tok-1");
  EXPECT_EQ(second.requests()[0].header("authorization"), "Bearer tok-2");
  const json body = json::parse(second.requests()[0].body);
  EXPECT_EQ(body["messages"][0], (json{{"role", "system"}, {"content", "Be brief."}}));
  // The expected text is made with compose_prompt itself, so this checks that the gateway route
  // uses it, not how it words the result.
  EXPECT_EQ(body["messages"][1]["content"],
            agent_providers::compose_prompt("Say hello", "bob: hello"));
}

TEST_F(GatewayRoute, AStreamingFailureIsTheRunsFinalChunk) {
  const testing::RefusingPort port;
  // The configuration is valid, so discovery succeeds and the run is accepted. The refused
  // connection comes later and can then be reported just through the run's events.
  point_config_at(port.port(), "");
  const auto events = run(gateway_request("r1"));
  // The address is the one built from the configuration, hence "localhost" with the configured
  // port.
  EXPECT_EQ(testing::final_error(events),
            "Cannot connect to OpenClaw gateway at http://localhost:" +
                std::to_string(port.port()) + ". Make sure it's running: `openclaw gateway start`");
}

}  // namespace
}  // namespace tovanix::openclaw
