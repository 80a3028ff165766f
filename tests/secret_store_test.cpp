// The credential store's rules (naming, empty values, read-back, deletes) and its
// blocking pool, over an in-memory store that fails on demand.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "secrets/accounts.hpp"
#include "secrets/blocking_secret_store.hpp"
#include "support/fake_secret_store.hpp"

namespace tovanix::secrets {
namespace {

using testing::FakeSecretState;
using testing::FakeSecretStore;

TEST(AgentAccount, NamesTheItemByTheLowerCaseUuid) {
  struct Case {
    std::string id;
    std::optional<std::string> account;  // nothing: "agent_id must be a UUID"
  };
  const Case cases[] = {
      {"0f8fad5b-d9cb-469f-a165-70867728950e", "agentKey:0f8fad5b-d9cb-469f-a165-70867728950e"},
      {"0F8FAD5B-D9CB-469F-A165-70867728950E", "agentKey:0f8fad5b-d9cb-469f-a165-70867728950e"},
      {"0f8fad5b-d9cb-469f-a165-70867728950", std::nullopt},    // 35 characters
      {"0f8fad5b-d9cb-469f-a165-70867728950ee", std::nullopt},  // 37 characters
      {"0f8fad5bd-9cb-469f-a165-70867728950e", std::nullopt},   // hyphen moved by one
      {"0f8fad5b-d9cb-469f-a165-7086772895-e", std::nullopt},   // hyphen in a digit place
      {"0f8fad5b-d9cb-469f-a165-70867728950g", std::nullopt},   // not a hex digit
      {"{f8fad5b-d9cb-469f-a165-70867728950}", std::nullopt},
      {"0f8fad5b-d9cb-469f-a165-7086772895\xc3\xa9", std::nullopt},  // 36 bytes, not ASCII
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const auto account = agent_account(c.id);
    if (c.account) {
      ASSERT_TRUE(account.has_value());
      EXPECT_EQ(*account, *c.account);
    } else {
      ASSERT_FALSE(account.has_value());
      EXPECT_EQ(account.error(), error::TovanixError::message("agent_id must be a UUID"));
    }
  }
}

class SecretStoreRules : public ::testing::Test {
 protected:
  std::shared_ptr<FakeSecretState> state = std::make_shared<FakeSecretState>();
  FakeSecretStore store{state};
};

TEST_F(SecretStoreRules, AnEmptyStoredValueCountsAsNoKey) {
  state->items["anthropicApiKey"] = "";
  const auto key = store.get("anthropicApiKey");
  ASSERT_TRUE(key.has_value());
  EXPECT_FALSE(key->has_value());
}

TEST_F(SecretStoreRules, NothingOrAnEmptyValueDeletesAndDeletingNothingSucceeds) {
  for (const std::optional<std::string>& value :
       {std::optional<std::string>{}, std::optional<std::string>("")}) {
    state->items["googleApiKey"] = "AIza-old";
    ASSERT_TRUE(store.set("googleApiKey", value).has_value());
    EXPECT_FALSE(state->item("googleApiKey"));
    EXPECT_TRUE(store.set("googleApiKey", value).has_value()) << "already absent";
  }
}

TEST_F(SecretStoreRules, AWriteThatReadsBackDifferentlyFails) {
  state->read_back_differs = true;
  const auto stored = store.set("openaiApiKey", "sk-new");
  ASSERT_FALSE(stored.has_value());
  EXPECT_EQ(stored.error(), "credential store returned a different value");
}

TEST_F(SecretStoreRules, TheStoresErrorTextPassesThroughUnchanged) {
  state->fail_from = 0;
  state->failure_text = "Cannot autolaunch D-Bus without X11 $DISPLAY";
  const auto read = store.get("openaiApiKey");
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error(), state->failure_text);
  const auto written = store.set("openaiApiKey", "sk-1");
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), state->failure_text);
}

TEST(BlockingSecretStore, RunsEveryCallOffTheCallingThread) {
  auto state = std::make_shared<FakeSecretState>();
  BlockingSecretStore blocking(std::make_unique<FakeSecretStore>(state));
  const auto caller = std::this_thread::get_id();
  const auto ran_on = blocking.run([](SecretStore&) { return std::this_thread::get_id(); });
  ASSERT_TRUE(ran_on.has_value());
  EXPECT_NE(*ran_on, caller);

  ASSERT_TRUE(blocking.set("agentKey:x", "tx_1").has_value());
  EXPECT_EQ(blocking.get("agentKey:x").value(), "tx_1");
}

TEST(BlockingSecretStore, ATaskThatEndsAbnormallyBecomesAMessage) {
  auto state = std::make_shared<FakeSecretState>();
  state->throw_on_entry = true;
  BlockingSecretStore blocking(std::make_unique<FakeSecretStore>(state));
  const auto read = blocking.get("anthropicApiKey");
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error(), error::TovanixError::message("credential store task crashed"));
  // The pool survives the failed task.
  state->throw_on_entry = false;
  EXPECT_TRUE(blocking.get("anthropicApiKey").has_value());
}

TEST(BlockingSecretStore, AStoreThatNeverAnswersFailsWithinTheBoundAndFreesItsThread) {
  using namespace std::chrono_literals;
  auto state = std::make_shared<FakeSecretState>();
  state->hang = true;
  BlockingSecretStore blocking(std::make_unique<FakeSecretStore>(state), 1, 200ms);

  // More calls than the pool has threads: each one is bounded on its own.
  for (int call = 0; call < 3; ++call) {
    const auto start = std::chrono::steady_clock::now();
    const auto written = blocking.set("agentKey:x", "tx_1");
    const auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error(), blocking.no_answer());
    EXPECT_EQ(written.error().display(),
              "The credential store did not answer within 0.2 s (is it locked, waiting for a "
              "password prompt?)");
    EXPECT_LT(waited, 5s) << "the call was not bounded";
  }
  EXPECT_EQ(state->cancelled, 3u) << "each unanswered call is ended, so its thread is free";

  // The store is not given up on: once it answers, calls go through again.
  state->hang = false;
  ASSERT_TRUE(blocking.set("agentKey:x", "tx_1").has_value());
  EXPECT_EQ(blocking.get("agentKey:x").value(), "tx_1");
}

}  // namespace
}  // namespace tovanix::secrets
