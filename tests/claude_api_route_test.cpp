// The direct API route of run_agent_stream: which turns take it, through the headless
// command table as the user interface calls it, and how its failures end the run.
#include <gtest/gtest.h>

#include <mutex>
#include <nlohmann/json.hpp>

#include "commands/command_table.hpp"
#include "headless/headless_host.hpp"
#include "secrets/blocking_secret_store.hpp"
#include "support/fake_secret_store.hpp"
#include "support/loopback_http_server.hpp"
#include "support/run_harness.hpp"

namespace tovanix::claude_api {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::HttpExchange;
using testing::HttpReply;
using testing::LoopbackHttpServer;

const std::string kReply =
    "data: {\"type\":\"message_start\",\"message\":{\"usage\":{\"input_tokens\":7}}}\n\n"
    "data: {\"type\":\"content_block_delta\",\"delta\":{\"text\":\"A cat on a mat.\"}}\n\n"
    "data: {\"type\":\"message_stop\"}\n\n";

// The stand-in Messages API answers every request with one short reply.
void answer(const HttpExchange&, HttpReply& reply) {
  reply.start_stream();
  reply.write(kReply);
}

json png_run_args(const std::string& project_dir, const std::string& id) {
  return {{"prompt", "What is this?"},
          {"projectDir", project_dir},
          {"responseId", id},
          {"systemPrompt", ""},
          {"conversationContext", ""},
          {"agentProvider", "claude"},
          {"attachments",
           {{{"id", "att-1"},
             {"filename", "cat.png"},
             {"mimeType", "image/png"},
             {"fileSize", 1234},
             {"blobUrl", "https://files.test/cat.png"}}}}};
}

// The headless host's command table in this process, with the API origin pointed at a
// local server and the settings and credential store in the test's own folders.
class HeadlessApiRoute : public testing::AgentEnv {
 protected:
  void SetUp() override {
    AgentEnv::SetUp();
    context.providers.anthropic.origin = api.origin();
    context.stores = std::make_shared<store::StoreRegistry>(app::AppPaths(data_dir_));
    context.secrets = std::make_shared<secrets::BlockingSecretStore>(
        std::make_unique<testing::FakeSecretStore>(std::make_shared<testing::FakeSecretState>()));
    host = std::make_unique<headless::HeadlessHost>(context, commands::CommandTable::product(),
                                                    app::AppPaths(data_dir_),
                                                    [this](const std::string& line) {
                                                      std::scoped_lock lock(mutex);
                                                      lines.push_back(json::parse(line));
                                                    });
  }
  void TearDown() override {
    host.reset();
    AgentEnv::TearDown();
  }

  // Sends one request and waits until it and every run it started are done.
  void call(const json& request) {
    host->handle_line(request.dump());
    host->wait_idle();
  }
  json reply_to(int id) {
    std::scoped_lock lock(mutex);
    for (const auto& l : lines) {
      if (l.contains("id") && l["id"] == id) return l;
    }
    return nullptr;
  }
  std::vector<json> events_of(const std::string& response_id) {
    std::scoped_lock lock(mutex);
    std::vector<json> out;
    for (const auto& l : lines) {
      if (l.contains("event") && l["payload"]["responseId"] == response_id) out.push_back(l);
    }
    return out;
  }

  LoopbackHttpServer api{answer};
  state::AppState state;
  commands::RunTasks runs;
  commands::HostContext context{state, runs};
  std::unique_ptr<headless::HeadlessHost> host;
  std::mutex mutex;
  std::vector<json> lines;
};

TEST_F(HeadlessApiRoute, APngWithASettingsKeyGoesToTheApi) {
  const json settings = {{"anthropicApiKey", "sk-ant-SETTINGS-KEY"},
                         {"openaiApiKey", nullptr},
                         {"googleApiKey", nullptr},
                         {"machineName", "box"},
                         {"apiBaseUrl", "http://127.0.0.1:1"}};
  call({{"id", 1}, {"cmd", "save_settings"}, {"args", {{"settings", settings}}}});
  ASSERT_EQ(reply_to(1)["ok"], true) << reply_to(1);
  call({{"id", 2},
        {"cmd", "run_agent_stream"},
        {"args", png_run_args(project_dir_.string(), "api-1")}});
  EXPECT_EQ(reply_to(2), (json{{"id", 2}, {"ok", true}, {"result", nullptr}}));

  const auto requests = api.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("x-api-key"), "sk-ant-SETTINGS-KEY");
  const json body = json::parse(requests[0].body);
  EXPECT_EQ(body["messages"][0]["content"][0],
            (json{{"type", "image"},
                  {"source", {{"type", "url"}, {"url", "https://files.test/cat.png"}}}}));
  EXPECT_EQ(body["messages"][0]["content"][1], (json{{"type", "text"}, {"text", "What is this?"}}));
  EXPECT_FALSE(std::filesystem::exists(record_dir_ / "args0")) << "no command-line tool ran";

  const auto events = events_of("api-1");
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0]["payload"]["chunk"], "A cat on a mat.");
  EXPECT_EQ(events[1]["event"], "agent-usage");
  EXPECT_EQ(events[1]["payload"]["inputTokens"], 7);
  EXPECT_EQ(events[2]["payload"],
            (json{{"responseId", "api-1"}, {"chunk", ""}, {"done", true}, {"error", nullptr}}));
}

TEST_F(HeadlessApiRoute, APngWithNoKeyAnywhereRunsTheCommandLine) {
  call({{"id", 1},
        {"cmd", "run_agent_stream"},
        {"args", png_run_args(project_dir_.string(), "cli-1")}});
  EXPECT_EQ(reply_to(1)["ok"], true) << reply_to(1);
  EXPECT_TRUE(api.requests().empty());
  EXPECT_TRUE(std::filesystem::exists(record_dir_ / "args0")) << "the fake claude tool ran";
  const auto events = events_of("cli-1");
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back()["payload"]["done"], true);
  EXPECT_EQ(events.back()["payload"]["error"], nullptr);
}

class ApiRoute : public testing::RunHarness {
 protected:
  commands::AgentRunRequest png_request(const std::string& id) {
    auto r = request("claude", id);
    r.attachments = {{"att-1", "cat.png", "image/png", 1234, "https://files.test/cat.png"}};
    r.client_api_keys = state::ClientApiKeys{.anthropic = "sk-ant-CLIENT-KEY"};
    return r;
  }
};

TEST_F(ApiRoute, AFailureOfTheApiIsTheRunsFinalChunk) {
  LoopbackHttpServer api([](const HttpExchange&, HttpReply& reply) {
    reply.send(401, "Unauthorized", R"({"error":{"message":"invalid x-api-key"}})");
  });
  host_->providers.anthropic.origin = api.origin();
  const auto events = run(png_request("r-401"));
  EXPECT_EQ(testing::final_error(events),
            "Invalid Anthropic API key. Check your API key in Settings.");
  EXPECT_EQ(events.size(), 1u);
  ASSERT_EQ(api.requests().size(), 1u);
  EXPECT_EQ(api.requests()[0].header("x-api-key"), "sk-ant-CLIENT-KEY");
}

TEST_F(ApiRoute, OnlyMediaAttachmentsTakeTheApiRoute) {
  LoopbackHttpServer api(answer);
  host_->providers.anthropic.origin = api.origin();
  auto text_only = png_request("r-text");
  text_only.attachments = {
      {"att-2", "notes.txt", "text/plain", 10, "https://files.test/notes.txt"}};
  EXPECT_EQ(testing::final_error(run(text_only)), nullptr);
  EXPECT_TRUE(api.requests().empty());

  auto codex = png_request("r-codex");
  codex.agent_provider = "codex";
  EXPECT_EQ(testing::final_error(run(codex)), nullptr);
  EXPECT_TRUE(api.requests().empty());

  EXPECT_EQ(testing::reply_text(run(png_request("r-png"))), "A cat on a mat.");
  EXPECT_EQ(api.requests().size(), 1u);
}

}  // namespace
}  // namespace tovanix::claude_api
