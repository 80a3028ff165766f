// The Linux credential store against a real Secret Service: a private D-Bus session with
// an unlocked gnome-keyring that the fixture starts itself.
#include "secrets/libsecret_store.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/app_identity.hpp"
#include "support/private_secret_service.hpp"

namespace tovanix::secrets {
namespace {

class LibsecretStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(service.bus_address().empty()) << service.error(); }

  // What another Secret Service client finds under the application's service name.
  std::string lookup(const std::string& account) const {
    return service.output_of("secret-tool lookup service " + std::string(app::kAppIdentifier) +
                             " account '" + account + "'");
  }

  testing::PrivateSecretService service;
  LibsecretStore store{std::string(app::kAppIdentifier)};
};

TEST_F(LibsecretStoreTest, OneItemPerAccountUnderTheApplicationIdentifier) {
  ASSERT_TRUE(store.set("anthropicApiKey", "sk-ant-first").has_value());
  ASSERT_TRUE(store.set("openaiApiKey", "sk-openai").has_value());
  ASSERT_TRUE(store.set("anthropicApiKey", "sk-ant-second").has_value());  // replaces

  EXPECT_EQ(store.get("anthropicApiKey").value(), "sk-ant-second");
  EXPECT_EQ(store.get("openaiApiKey").value(), "sk-openai");
  EXPECT_EQ(store.get("googleApiKey").value(), std::nullopt);
  EXPECT_EQ(lookup("anthropicApiKey"), "sk-ant-second");
  EXPECT_EQ(lookup("openaiApiKey"), "sk-openai");

  ASSERT_TRUE(store.set("anthropicApiKey", std::nullopt).has_value());
  EXPECT_EQ(store.get("anthropicApiKey").value(), std::nullopt);
  EXPECT_EQ(lookup("anthropicApiKey"), "");
  EXPECT_TRUE(store.set("anthropicApiKey", std::nullopt).has_value()) << "deleting nothing";
  EXPECT_EQ(store.get("openaiApiKey").value(), "sk-openai") << "other accounts untouched";
}

TEST_F(LibsecretStoreTest, AnItemWithAnEmptyValueReadsAsNoKey) {
  const std::string account = "agentKey:0f8fad5b-d9cb-469f-a165-70867728950e";
  ASSERT_TRUE(store.set(account, "tx_first").has_value());
  auto item = store.entry(account);
  ASSERT_TRUE(item.has_value());
  ASSERT_TRUE((*item)->write("").has_value());
  EXPECT_EQ(store.get(account).value(), std::nullopt);
}

TEST(LibsecretStoreWithoutBus, EveryCallFailsWithTheStoresOwnText) {
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tovanix-test-bus", 1);
  LibsecretStore store{std::string(app::kAppIdentifier)};

  const auto read = store.get("anthropicApiKey");
  ASSERT_FALSE(read.has_value());
  EXPECT_FALSE(read.error().empty());
  const auto written = store.set("anthropicApiKey", "sk-ant-1");
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), read.error());
  EXPECT_FALSE(store.set("anthropicApiKey", std::nullopt).has_value());
}

}  // namespace
}  // namespace tovanix::secrets
