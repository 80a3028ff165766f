// get_agent_key and set_agent_key: the id and key checks, and the credential store
// behind them, real or failing.
#include "commands/agent_key_commands.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "app/app_identity.hpp"
#include "commands/command_table.hpp"
#include "secrets/platform_secret_store.hpp"
#include "support/fake_secret_store.hpp"
#include "support/private_secret_service.hpp"

namespace tovanix::commands {
namespace {

using nlohmann::json;

constexpr const char* kLowerId = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr const char* kUpperId = "0F8FAD5B-D9CB-469F-A165-70867728950E";

class AgentKeyTest : public ::testing::Test {
 protected:
  CommandOutcome call(std::string_view command, const json& args) {
    CommandCall c{host, nullptr, args};
    return table.invoke(command, c);
  }

  state::AppState app_state;
  RunTasks runs;
  HostContext host{app_state, runs};
  const CommandTable table = CommandTable::product();
};

class AgentKeysWithKeyring : public AgentKeyTest {
 protected:
  void SetUp() override {
    ASSERT_FALSE(service.bus_address().empty()) << service.error();
    host.secrets =
        std::make_shared<secrets::BlockingSecretStore>(secrets::make_platform_secret_store());
  }
  testing::PrivateSecretService service;
};

TEST_F(AgentKeysWithKeyring, UpperAndLowerCaseIdsNameTheSameItem) {
  ASSERT_EQ(call("set_agent_key", {{"agentId", kUpperId}, {"key", "tx_upper"}}), json(nullptr));
  EXPECT_EQ(call("get_agent_key", {{"agentId", kLowerId}}), json("tx_upper"));
  EXPECT_EQ(service.output_of(std::string("secret-tool lookup service ") +
                              std::string(app::kAppIdentifier) + " account agentKey:" + kLowerId),
            "tx_upper");

  ASSERT_EQ(call("set_agent_key", {{"agentId", kLowerId}, {"key", "tx_lower"}}), json(nullptr));
  EXPECT_EQ(call("get_agent_key", {{"agentId", kUpperId}}), json("tx_lower"));

  ASSERT_EQ(call("set_agent_key", {{"agentId", kUpperId}, {"key", nullptr}}), json(nullptr));
  EXPECT_EQ(call("get_agent_key", {{"agentId", kLowerId}}), json(nullptr));
  EXPECT_EQ(call("set_agent_key", {{"agentId", kLowerId}}), json(nullptr))
      << "deleting an item that does not exist succeeds";
}

TEST_F(AgentKeysWithKeyring, OnlyTxKeysOfAtMost200BytesAreStored) {
  struct Case {
    std::string key;
    bool accepted;
  };
  const Case cases[] = {
      {"tx_" + std::string(197, 'k'), true},   // 200 bytes
      {"tx_" + std::string(198, 'k'), false},  // 201 bytes
      {"tx_", true},
      {"tx_\xc3\xa9", true},
      {"", false},
      {"sk-ant-123", false},
      {"TX_abc", false},
      {" tx_abc", false},
  };
  ASSERT_TRUE(set_agent_key(host, kLowerId, "tx_previous").has_value());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key.size());
    const auto stored = set_agent_key(host, kLowerId, c.key);
    if (c.accepted) {
      ASSERT_TRUE(stored.has_value()) << stored.error().display();
      EXPECT_EQ(get_agent_key(host, kLowerId).value(), c.key);
    } else {
      ASSERT_FALSE(stored.has_value());
      EXPECT_EQ(stored.error(), error::TovanixError::message("not a Tovanix API key"));
      ASSERT_TRUE(set_agent_key(host, kLowerId, "tx_previous").has_value());
      EXPECT_EQ(get_agent_key(host, kLowerId).value(), "tx_previous");
    }
  }
}

class AgentKeysWithFailingStore : public AgentKeyTest {
 protected:
  void SetUp() override {
    host.secrets = std::make_shared<secrets::BlockingSecretStore>(
        std::make_unique<testing::FakeSecretStore>(fake));
  }
  std::shared_ptr<testing::FakeSecretState> fake = std::make_shared<testing::FakeSecretState>();
};

TEST_F(AgentKeysWithFailingStore, AMalformedIdFailsBeforeTheStoreIsTouched) {
  for (const std::string id :
       {"0f8fad5b-d9cb-469f-a165-70867728950", "0f8fad5bd-9cb-469f-a165-70867728950e",
        "0f8fad5b-d9cb-469f-a165-70867728950e0"}) {
    SCOPED_TRACE(id);
    const json not_a_uuid = "agent_id must be a UUID";
    EXPECT_EQ(call("get_agent_key", {{"agentId", id}}).error(), not_a_uuid);
    EXPECT_EQ(call("set_agent_key", {{"agentId", id}, {"key", "tx_1"}}).error(), not_a_uuid);
    EXPECT_EQ(call("set_agent_key", {{"agentId", id}, {"key", "bad"}}).error(), not_a_uuid)
        << "the id is checked first";
    EXPECT_EQ(call("set_agent_key", {{"agentId", id}, {"key", nullptr}}).error(), not_a_uuid);
  }
  EXPECT_EQ(fake->entries_opened(), 0u);
}

TEST_F(AgentKeysWithFailingStore, StoreFailuresBecomeTheCommandsError) {
  fake->read_back_differs = true;
  EXPECT_EQ(call("set_agent_key", {{"agentId", kLowerId}, {"key", "tx_1"}}).error(),
            "credential store returned a different value");

  fake->fail_from = 0;
  for (const auto& outcome : {call("get_agent_key", {{"agentId", kLowerId}}),
                              call("set_agent_key", {{"agentId", kLowerId}, {"key", "tx_1"}}),
                              call("set_agent_key", {{"agentId", kLowerId}, {"key", nullptr}})}) {
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error(), "fake credential store is locked");
  }
}

TEST_F(AgentKeysWithFailingStore, ArgumentsAreDecodedAsTheShellDoes) {
  EXPECT_EQ(call("get_agent_key", json::object()).error(),
            "invalid args `agentId` for command `get_agent_key`: missing required key agentId");
  EXPECT_EQ(call("set_agent_key", {{"agentId", kLowerId}, {"key", 5}}).error(),
            "invalid args `key` for command `set_agent_key`: expected a string, found number");
  EXPECT_EQ(fake->entries_opened(), 0u);
}

// A Secret Service that owns its name on the bus and never answers, as gnome-keyring does
// while its unlock prompt waits on a display nobody sees.
class AgentKeysWithSilentService : public AgentKeyTest {
 protected:
  static constexpr std::chrono::milliseconds kBound{1000};
  void SetUp() override {
    ASSERT_FALSE(service.bus_address().empty()) << service.error();
    host.secrets = std::make_shared<secrets::BlockingSecretStore>(
        secrets::make_platform_secret_store(), secrets::BlockingSecretStore::kDefaultThreads,
        kBound);
  }
  testing::PrivateSecretService service{TOVANIX_SILENT_SECRET_SERVICE};
};

TEST_F(AgentKeysWithSilentService, EveryCallFailsWithinTheBoundWithAClearError) {
  const json no_answer =
      "The credential store did not answer within 1 s (is it locked, waiting for a password "
      "prompt?)";
  // The first call waits on opening the store, the later ones on the item itself.
  for (int round = 0; round < 2; ++round) {
    for (const auto& args : {json{{"agentId", kLowerId}, {"key", "tx_1"}},
                             json{{"agentId", kLowerId}, {"key", nullptr}}}) {
      const auto start = std::chrono::steady_clock::now();
      const auto outcome = call("set_agent_key", args);
      const auto waited = std::chrono::steady_clock::now() - start;
      ASSERT_FALSE(outcome.has_value());
      EXPECT_EQ(outcome.error(), no_answer);
      EXPECT_LT(waited, 10 * kBound) << "not bounded";
    }
    const auto read = call("get_agent_key", {{"agentId", kLowerId}});
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), no_answer);
  }
}

}  // namespace
}  // namespace tovanix::commands
