// The four settings and key commands through `tovanix --headless`, against a private
// Secret Service, with every log line at debug level checked for key text.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "support/agent_env.hpp"
#include "support/private_secret_service.hpp"

namespace tovanix {
namespace {

using nlohmann::json;

class HeadlessSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(service.bus_address().empty()) << service.error();
    char name[] = "/tmp/tovanix-headless-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    dir = name;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // Runs one host on `requests` (one per line, each with an id); the replies by id. The
  // commands of one host run concurrently, so each host gets only independent requests.
  std::map<int, json> serve(const std::vector<json>& requests) {
    {
      std::ofstream in(dir / "requests.jsonl");
      for (const auto& r : requests) in << r.dump() << '\n';
    }
    const std::string command = "env XDG_DATA_HOME='" + (dir / "data").string() +
                                "' SPDLOG_LEVEL=debug '" TOVANIX_BINARY "' --headless < '" +
                                (dir / "requests.jsonl").string() + "' 2>>'" +
                                (dir / "stderr.log").string() + "'";
    std::map<int, json> replies;
    FILE* out = ::popen(command.c_str(), "r");
    if (!out) return replies;
    char buffer[4096];
    std::string text;
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, out)) text.append(buffer, n);
    ::pclose(out);
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      const json reply = json::parse(line);
      replies[reply["id"].get<int>()] = reply;
    }
    return replies;
  }

  testing::PrivateSecretService service;  // sets DBUS_SESSION_BUS_ADDRESS, which the host inherits
  std::filesystem::path dir;
};

TEST_F(HeadlessSettings, SettingsAndAgentKeysRoundTripWithoutKeysInTheFileOrLog) {
  const std::string agent = "0f8fad5b-d9cb-469f-a165-70867728950e";
  const json settings = {{"anthropicApiKey", "sk-ant-HEADLESS-1"},
                         {"openaiApiKey", "sk-openai-HEADLESS-2"},
                         {"googleApiKey", nullptr},
                         {"machineName", "ci-box"},
                         {"apiBaseUrl", "https://api.example.test"}};
  auto first = serve({
      {{"id", 1}, {"cmd", "save_settings"}, {"args", {{"settings", settings}}}},
      {{"id", 2},
       {"cmd", "set_agent_key"},
       {"args", {{"agentId", agent}, {"key", "tx_HEADLESS_3"}}}},
      {{"id", 3}, {"cmd", "set_agent_key"}, {"args", {{"agentId", "nope"}, {"key", "tx_1"}}}},
  });
  EXPECT_EQ(first[1], (json{{"id", 1}, {"ok", true}, {"result", nullptr}}));
  EXPECT_EQ(first[2], (json{{"id", 2}, {"ok", true}, {"result", nullptr}}));
  EXPECT_EQ(first[3], (json{{"id", 3}, {"ok", false}, {"error", "agent_id must be a UUID"}}));

  auto second = serve({
      {{"id", 4}, {"cmd", "get_settings"}, {"args", json::object()}},
      {{"id", 5}, {"cmd", "get_agent_key"}, {"args", {{"agentId", agent}}}},
  });
  EXPECT_EQ(second[4]["result"], settings) << "keys come back from the credential store";
  EXPECT_EQ(second[5]["result"], "tx_HEADLESS_3");

  const std::string file =
      testing::read_file(dir / "data" / TOVANIX_APP_IDENTIFIER / "tovanix.json");
  EXPECT_NE(file.find("ci-box"), std::string::npos);
  const std::string log = testing::read_file(dir / "stderr.log");
  EXPECT_NE(log.find("debug"), std::string::npos) << "debug lines were written";
  for (const std::string key : {"sk-ant-HEADLESS-1", "sk-openai-HEADLESS-2", "tx_HEADLESS_3"}) {
    EXPECT_EQ(file.find(key), std::string::npos) << key;
    EXPECT_EQ(log.find(key), std::string::npos) << key;
  }
  EXPECT_EQ(log.find("HEADLESS"), std::string::npos) << log;
}

}  // namespace
}  // namespace tovanix
