// get_settings and save_settings: the settings file, the credential store behind it, and
// the fallbacks when either fails.
#include "commands/settings_commands.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "commands/command_table.hpp"
#include "secrets/platform_secret_store.hpp"
#include "state/app_settings_json.hpp"
#include "support/captured_log.hpp"
#include "support/fake_secret_store.hpp"
#include "support/private_secret_service.hpp"

namespace tovanix::commands {
namespace {

using nlohmann::json;
using state::AppSettings;

constexpr std::string_view kSecretsTarget = "tovanix_lib::secrets";
constexpr std::string_view kSettingsTarget = "tovanix_lib::commands::settings_commands";

AppSettings record(std::optional<std::string> anthropic, std::optional<std::string> openai,
                   std::optional<std::string> google, std::string machine = "studio-mac") {
  return AppSettings{std::move(anthropic), std::move(openai), std::move(google), std::move(machine),
                     "https://api.example.test"};
}

bool has_warning(const std::string& log, std::string_view target, const std::string& message) {
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(" warning ") != std::string::npos &&
        line.ends_with(std::string(target) + ": " + message)) {
      return true;
    }
  }
  return false;
}

// A host with its own data folder; the credential store is chosen by the subclass.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/tovanix-settings-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    data_dir = name;
    host.stores = std::make_shared<store::StoreRegistry>(app::AppPaths(data_dir));
  }
  void TearDown() override { std::filesystem::remove_all(data_dir); }

  std::filesystem::path file() const { return data_dir / "tovanix.json"; }
  std::string file_text() const {
    std::ifstream in(file());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  json file_json() const { return json::parse(file_text()); }
  void write_file(const json& contents) const { std::ofstream(file()) << contents.dump(); }
  void write_file_record(const AppSettings& r) const {
    write_file({{"app_settings", json(state::to_json(r))}, {"auth", {{"token", "t"}}}});
  }
  json file_record() const { return file_json()["app_settings"]; }

  std::filesystem::path data_dir;
  state::AppState app_state;
  RunTasks runs;
  HostContext host{app_state, runs};
};

// ---- against the real Secret Service ----

class SettingsWithKeyring : public SettingsTest {
 protected:
  void SetUp() override {
    ASSERT_FALSE(service.bus_address().empty()) << service.error();
    SettingsTest::SetUp();
    host.secrets =
        std::make_shared<secrets::BlockingSecretStore>(secrets::make_platform_secret_store());
  }
  std::optional<std::string> stored(const std::string& account) {
    return host.secrets->get(account).value();
  }

  testing::PrivateSecretService service;
};

TEST_F(SettingsWithKeyring, WithoutAFileTheDefaultsComeBack) {
  const CommandTable table = CommandTable::product();
  CommandCall call{host, nullptr, json::object()};
  const auto result = table.invoke("get_settings", call);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(result->dump(), nlohmann::ordered_json::parse(R"({"anthropicApiKey":null,
      "openaiApiKey":null,"googleApiKey":null,"machineName":"",
      "apiBaseUrl":")" TOVANIX_DEFAULT_API_URL R"("})")
                                .dump());
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(SettingsWithKeyring, TheFirstLoadMovesTheKeyAndTheSecondReadsTheCredentialStore) {
  write_file_record(record("sk-ant-file", std::nullopt, std::nullopt));
  {
    json contents = file_json();
    contents["schema_version"] = 7;
    write_file(contents);
  }

  const auto first = get_settings(host);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*first, record("sk-ant-file", std::nullopt, std::nullopt));
  EXPECT_EQ(app_state.settings(), *first);
  EXPECT_EQ(stored("anthropicApiKey"), "sk-ant-file");
  EXPECT_EQ(file_record(), json(state::to_json(record(std::nullopt, std::nullopt, std::nullopt))));
  EXPECT_EQ(file_json()["schema_version"], 7) << "an existing schema_version is kept";
  EXPECT_EQ(file_json()["auth"], (json{{"token", "t"}})) << "the UI's keys are kept";

  ASSERT_TRUE(host.secrets->set("anthropicApiKey", "sk-ant-rotated").has_value());
  const std::string file_before = file_text();
  const auto second = get_settings(host);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->anthropic_api_key, "sk-ant-rotated");
  EXPECT_EQ(file_text(), file_before) << "nothing migrated, nothing rewritten";
}

TEST_F(SettingsWithKeyring, AnEmptyKeyInTheFileGivesTheStoredKeyWithoutARewrite) {
  ASSERT_TRUE(host.secrets->set("openaiApiKey", "sk-openai-stored").has_value());
  write_file_record(record(std::nullopt, "", std::nullopt));
  const std::string file_before = file_text();

  const auto loaded = get_settings(host);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(*loaded, record(std::nullopt, "sk-openai-stored", std::nullopt));
  EXPECT_EQ(file_text(), file_before);
}

TEST_F(SettingsWithKeyring, SavesKeepKeysInTheCredentialStoreAndNullsInTheFile) {
  const AppSettings all = record("sk-ant-1", "sk-openai-1", "AIza-1");
  ASSERT_TRUE(save_settings(host, all).has_value());
  EXPECT_EQ(stored("anthropicApiKey"), "sk-ant-1");
  EXPECT_EQ(stored("openaiApiKey"), "sk-openai-1");
  EXPECT_EQ(stored("googleApiKey"), "AIza-1");
  EXPECT_EQ(
      file_json(),
      (json{{"app_settings", state::to_json(record(std::nullopt, std::nullopt, std::nullopt))},
            {"schema_version", 2}}));
  EXPECT_EQ(app_state.settings(), all) << "memory keeps the keys";

  ASSERT_TRUE(save_settings(host, record("sk-ant-1", "sk-openai-1", std::nullopt)).has_value());
  EXPECT_EQ(stored("googleApiKey"), std::nullopt);
  EXPECT_EQ(stored("anthropicApiKey"), "sk-ant-1");

  ASSERT_TRUE(save_settings(host, record(std::nullopt, "", std::nullopt, "renamed")).has_value());
  for (const char* account : {"anthropicApiKey", "openaiApiKey", "googleApiKey"}) {
    EXPECT_EQ(stored(account), std::nullopt) << account;
  }
  EXPECT_EQ(file_record()["machineName"], "renamed");
  EXPECT_EQ(get_settings(host).value(),
            record(std::nullopt, std::nullopt, std::nullopt, "renamed"));
}

TEST_F(SettingsWithKeyring, NoKeyTextReachesTheLogAtDebugLevel) {
  const std::vector<std::string> keys = {"sk-ant-SECRET-1111", "sk-openai-SECRET-2222",
                                         "AIza-SECRET-3333", "sk-ant-SECRET-4444"};
  testing::CapturedLog log;
  ASSERT_TRUE(save_settings(host, record(keys[0], keys[1], keys[2])).has_value());
  ASSERT_TRUE(get_settings(host).has_value());
  write_file_record(record(keys[3], std::nullopt, std::nullopt));  // a load that migrates
  host.stores = std::make_shared<store::StoreRegistry>(app::AppPaths(data_dir));
  ASSERT_TRUE(get_settings(host).has_value());

  const std::string text = log.text();
  EXPECT_NE(text.find("anthropicApiKey"), std::string::npos) << "debug lines were captured";
  for (const auto& key : keys) EXPECT_EQ(text.find(key), std::string::npos) << key;
  EXPECT_EQ(text.find("SECRET"), std::string::npos);
  for (const auto& key : keys) EXPECT_EQ(file_text().find(key), std::string::npos) << key;
}

// ---- with a credential store that fails ----

class SettingsWithFailingStore : public SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    host.secrets = std::make_shared<secrets::BlockingSecretStore>(
        std::make_unique<testing::FakeSecretStore>(fake));
  }
  std::shared_ptr<testing::FakeSecretState> fake = std::make_shared<testing::FakeSecretState>();
};

TEST_F(SettingsWithFailingStore, AnUnusableFileGivesTheRecordInMemoryAndTouchesNothing) {
  const AppSettings in_memory = record("sk-ant-memory", std::nullopt, std::nullopt, "memory");
  app_state.replace_settings(in_memory);
  const json valid = state::to_json(record("sk-ant-file", std::nullopt, std::nullopt));
  json no_url = valid;
  no_url.erase("apiBaseUrl");
  json numeric_name = valid;
  numeric_name["machineName"] = 7;
  json numeric_key = valid;
  numeric_key["googleApiKey"] = 1;
  const std::vector<std::string> files = {
      json{{"app_settings", no_url}}.dump(), json{{"app_settings", numeric_name}}.dump(),
      json{{"app_settings", numeric_key}}.dump(), json{{"app_settings", "text"}}.dump(),
      json{{"auth", nullptr}}.dump(), "{\"app_settings\": {", "[]",
      // A repeated key: which value was meant is unknown.
      R"({"app_settings": {"machineName": "a", "machineName": "b", "apiBaseUrl": "https://x.test"}})",
      R"({"app_settings": {"machineName": "a", "apiBaseUrl": "https://x.test"}, "app_settings": {"machineName": "b", "apiBaseUrl": "https://x.test"}})"};
  for (const auto& text : files) {
    SCOPED_TRACE(text);
    std::ofstream(file()) << text;
    host.stores = std::make_shared<store::StoreRegistry>(app::AppPaths(data_dir));
    const auto loaded = get_settings(host);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(*loaded, in_memory);
    EXPECT_EQ(file_text(), text);
  }
  EXPECT_EQ(fake->entries_opened(), 0u) << "the credential store was not touched";
}

TEST_F(SettingsWithFailingStore, ALoadThatFailsAtTheFirstKeyLeavesTheKeysInTheFile) {
  fake->fail_from = 0;
  const AppSettings in_file = record("sk-ant-file", "sk-openai-file", std::nullopt);
  write_file_record(in_file);
  const std::string file_before = file_text();
  testing::CapturedLog log;

  const auto loaded = get_settings(host);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(*loaded, in_file);
  EXPECT_EQ(app_state.settings(), in_file);
  EXPECT_EQ(file_text(), file_before);
  EXPECT_EQ(fake->entries_opened(), 1u) << "stops at the first failure";
  EXPECT_TRUE(has_warning(log.text(), kSecretsTarget,
                          "OS credential store unavailable (fake credential store is locked); "
                          "provider API keys stay in tovanix.json"))
      << log.text();
}

TEST_F(SettingsWithFailingStore, ALoadThatFailsMidwayRemovesOnlyTheMigratedKeyFromTheFile) {
  fake->fail_from = 1;  // anthropic moves, openai fails
  fake->items["googleApiKey"] = "AIza-stored";
  const AppSettings in_file = record("sk-ant-file", "sk-openai-file", std::nullopt);
  write_file_record(in_file);

  const auto loaded = get_settings(host);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(*loaded, in_file) << "unprocessed fields keep their file values";
  EXPECT_EQ(fake->item("anthropicApiKey"), "sk-ant-file");
  EXPECT_EQ(file_record(),
            json(state::to_json(record(std::nullopt, "sk-openai-file", std::nullopt))));
  EXPECT_EQ(file_json()["schema_version"], 2);
}

TEST_F(SettingsWithFailingStore, AFailedRewriteAfterMigrationIsOnlyAWarning) {
  write_file_record(record("sk-ant-file", std::nullopt, std::nullopt));
  ASSERT_TRUE(host.stores->open("tovanix.json").has_value());  // loaded before the file breaks
  std::filesystem::remove(file());
  std::filesystem::create_directories(file() / "blocker");  // rename onto it fails
  testing::CapturedLog log;

  const auto loaded = get_settings(host);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->anthropic_api_key, "sk-ant-file");
  EXPECT_EQ(app_state.settings(), *loaded);
  EXPECT_EQ(log.text().find("sk-ant-file"), std::string::npos);
  EXPECT_NE(log.text().find(std::string(kSettingsTarget) +
                            ": Could not remove migrated API keys from tovanix.json: cannot "
                            "replace " +
                            file().string()),
            std::string::npos)
      << log.text();
}

TEST_F(SettingsWithFailingStore, ASaveThatFailsAtTheFirstKeyWritesTheKeysIntoTheFile) {
  fake->fail_from = 0;
  const AppSettings given = record("sk-ant-1", "sk-openai-1", "AIza-1");
  testing::CapturedLog log;
  ASSERT_TRUE(save_settings(host, given).has_value());
  EXPECT_EQ(file_record(), json(state::to_json(given)));
  EXPECT_EQ(app_state.settings(), given);
  EXPECT_EQ(fake->entries_opened(), 1u) << "the remaining keys are not attempted";
  EXPECT_TRUE(has_warning(log.text(), kSecretsTarget,
                          "OS credential store unavailable (fake credential store is locked); "
                          "saving provider API keys in tovanix.json"))
      << log.text();

  fake->fail_from = 1;  // the first key reaches the store and stays there
  fake->accounts_opened.clear();
  ASSERT_TRUE(save_settings(host, given).has_value());
  EXPECT_EQ(fake->item("anthropicApiKey"), "sk-ant-1");
  EXPECT_EQ(file_record(), json(state::to_json(given)));
}

TEST_F(SettingsWithFailingStore, ASaveThatCannotWriteTheFileFailsAndKeepsMemory) {
  const AppSettings before = record(std::nullopt, std::nullopt, std::nullopt, "before");
  app_state.replace_settings(before);
  std::filesystem::remove_all(data_dir);
  std::ofstream(data_dir) << "a file where the data folder should be";

  const auto saved = save_settings(host, record("sk-ant-1", std::nullopt, std::nullopt, "after"));
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().kind(), error::TovanixError::Kind::Message);
  EXPECT_NE(saved.error().display().find("tovanix.json"), std::string::npos);
  EXPECT_EQ(saved.error().display().find("sk-ant-1"), std::string::npos);
  EXPECT_EQ(app_state.settings(), before);
}

TEST_F(SettingsWithFailingStore, ACredentialStoreTaskThatCrashesFailsTheCommand) {
  fake->throw_on_entry = true;
  const AppSettings before = app_state.settings();
  write_file_record(record("sk-ant-file", std::nullopt, std::nullopt));
  for (const auto& failure :
       {get_settings(host).error(),
        save_settings(host, record(std::nullopt, std::nullopt, std::nullopt)).error()}) {
    EXPECT_EQ(failure, error::TovanixError::message("credential store task crashed"));
  }
  EXPECT_EQ(app_state.settings(), before);
}

TEST_F(SettingsWithFailingStore, SaveSettingsRejectsAnInvalidRecordBeforeRunning) {
  const CommandTable table = CommandTable::product();
  const json args = {{"settings", {{"apiBaseUrl", "https://x.test"}}}};
  CommandCall call{host, nullptr, args};
  const auto outcome = table.invoke("save_settings", call);
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(outcome.error(),
            "invalid args `settings` for command `save_settings`: missing field machineName");
  EXPECT_EQ(fake->entries_opened(), 0u);
  EXPECT_FALSE(std::filesystem::exists(file()));
}

// A store that never answers (a keyring waiting on an unlock prompt) is an unavailable
// one: loads and saves go on without it, within the bound.
TEST_F(SettingsWithFailingStore, AStoreThatNeverAnswersLeavesTheKeysInTheFile) {
  using namespace std::chrono_literals;
  fake->hang = true;
  host.secrets = std::make_shared<secrets::BlockingSecretStore>(
      std::make_unique<testing::FakeSecretStore>(fake), 1, 100ms);
  const AppSettings in_file = record("sk-ant-file", std::nullopt, std::nullopt);
  write_file_record(in_file);
  testing::CapturedLog log;

  const auto loaded = get_settings(host);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().display();
  EXPECT_EQ(*loaded, in_file);
  EXPECT_EQ(file_record(), json(state::to_json(in_file))) << "nothing was moved out";

  const AppSettings saved = record("sk-ant-new", "sk-openai-new", std::nullopt, "renamed");
  ASSERT_TRUE(save_settings(host, saved).has_value());
  EXPECT_EQ(file_record(), json(state::to_json(saved))) << "the keys are saved in the file";
  EXPECT_EQ(app_state.settings(), saved);
  EXPECT_TRUE(has_warning(log.text(), kSecretsTarget,
                          "OS credential store unavailable (The credential store did not answer "
                          "within 0.1 s (is it locked, waiting for a password prompt?)); provider "
                          "API keys stay in tovanix.json"))
      << log.text();
}

}  // namespace
}  // namespace tovanix::commands
