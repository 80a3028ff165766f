// The store file shared by the settings commands and the shell's store plugin: one
// instance per file, and saves that a crash never tears.
#include "store/key_value_store.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "store/store_registry.hpp"
#include "support/agent_env.hpp"

namespace tovanix::store {
namespace {

using nlohmann::json;

class StoreFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/tovanix-store-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    dir = name;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  std::vector<std::string> dir_entries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
      names.push_back(e.path().filename().string());
    }
    return names;
  }

  std::filesystem::path dir;
};

// What a store does, whether it holds its values in memory or on disk between saves.
class StoreHoldingTest : public StoreFileTest,
                         public ::testing::WithParamInterface<KeyValueStore::Holding> {};

INSTANTIATE_TEST_SUITE_P(Holdings, StoreHoldingTest,
                         ::testing::Values(KeyValueStore::Holding::InMemory,
                                           KeyValueStore::Holding::OnDisk),
                         [](const auto& info) {
                           return info.param == KeyValueStore::Holding::InMemory ? "InMemory"
                                                                                 : "OnDisk";
                         });

TEST_P(StoreHoldingTest, ChangesStayInMemoryUntilSavedAndReloadAsSaved) {
  const auto path = dir / "data" / "tovanix.json";  // the folder does not exist yet
  auto store = KeyValueStore::open(path, GetParam());
  ASSERT_TRUE(store.has_value()) << store.error();
  EXPECT_TRUE((*store)->keys().empty());

  (*store)->set("auth", json{{"token", "t"}, {"userId", "u"}});
  (*store)->set("local_projects", json::array({1, 2}));
  (*store)->set("chat_messages", json::object());
  EXPECT_TRUE((*store)->set_if_absent("schema_version", 2));
  EXPECT_FALSE((*store)->set_if_absent("schema_version", 3));
  EXPECT_TRUE((*store)->remove("chat_messages"));
  EXPECT_FALSE((*store)->remove("chat_messages"));
  EXPECT_FALSE(std::filesystem::exists(path));

  ASSERT_TRUE((*store)->save().has_value());
  const auto reopened = KeyValueStore::open(path, GetParam());
  ASSERT_TRUE(reopened.has_value());
  EXPECT_EQ((*reopened)->entries(), (json{{"auth", {{"token", "t"}, {"userId", "u"}}},
                                          {"local_projects", {1, 2}},
                                          {"schema_version", 2}}));
  // Readable by its owner only, and no temporary file left beside it.
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600);
  EXPECT_EQ(std::filesystem::directory_iterator(path.parent_path())->path(), path);

  (*store)->clear();
  ASSERT_TRUE((*store)->save().has_value());
  ASSERT_TRUE((*reopened)->load().has_value());
  EXPECT_EQ((*reopened)->entries(), json::object());
}

// Values are held as text between loads and saves: the file must still read as one
// indented JSON document, laid out as before, whatever the values hold.
TEST_P(StoreHoldingTest, TheFileKeepsItsLayoutAndValuesTheirContents) {
  const auto path = dir / "tovanix.json";
  const json contents = {
      {"app_settings", {{"machineName", "bea's \"laptop\"\n"}, {"apiBaseUrl", nullptr}}},
      {"chat_messages",
       {{"p1", json::array({{{"id", "m1"}, {"text", "line\nnext ✓ \\ tab\t"}}, json::object()})},
        {"p2", json::array()}}},
      {"key \"quoted\"\n", {{"nested", {{"deeper", json::array({1, 2.5, true, nullptr})}}}}},
      {"schema_version", 2},
      {"empty", json::object()}};
  auto store = *KeyValueStore::open(path, GetParam());
  for (const auto& [key, value] : contents.items()) store->set(key, value);
  ASSERT_TRUE(store->save().has_value());
  EXPECT_EQ(testing::read_file(path), contents.dump(2) + "\n");
  EXPECT_EQ(store->get("chat_messages"), contents["chat_messages"]);

  auto reopened = *KeyValueStore::open(dir / "copy.json", GetParam());
  std::filesystem::copy_file(path, dir / "copy.json");
  ASSERT_TRUE(reopened->load().has_value());
  EXPECT_EQ(reopened->entries(), contents);
  reopened->set("schema_version", 2);  // a change, so that the store held on disk writes too
  ASSERT_TRUE(reopened->save().has_value());
  EXPECT_EQ(testing::read_file(dir / "copy.json"), contents.dump(2) + "\n");
}

TEST_P(StoreHoldingTest, AFileThatIsNotAJsonObjectDoesNotOpen) {
  for (const std::string text : {"{\"app_settings\": ", "[1, 2]", "\"text\"", "{\"a\": 1} x"}) {
    SCOPED_TRACE(text);
    std::ofstream(dir / "tovanix.json") << text;
    const auto store = KeyValueStore::open(dir / "tovanix.json", GetParam());
    ASSERT_FALSE(store.has_value());
    EXPECT_NE(store.error().find("tovanix.json"), std::string::npos) << store.error();
  }
}

TEST_F(StoreFileTest, TheRegistryHandsOutOneStorePerFile) {
  StoreRegistry registry{app::AppPaths(dir)};
  std::ofstream(dir / "tovanix.json") << "not json";
  EXPECT_FALSE(registry.open("tovanix.json").has_value());
  std::ofstream(dir / "tovanix.json") << R"({"schema_version": 2})";  // mended on disk

  const auto first = registry.open("tovanix.json");
  ASSERT_TRUE(first.has_value()) << "a failed open is not remembered";
  const auto second = registry.open("tovanix.json");
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(first->get(), second->get());
  (*first)->set("auth", nullptr);
  EXPECT_TRUE((*second)->has("auth"));
  EXPECT_NE(registry.open("other.json")->get(), first->get());

  for (const std::string name : {"", ".", "..", "../tovanix.json", "sub/tovanix.json"}) {
    EXPECT_FALSE(registry.open(name).has_value()) << name;
  }
}

TEST_P(StoreHoldingTest, OverlappingSavesLeaveTheLatestContentsOnDisk) {
  auto store = *KeyValueStore::open(dir / "tovanix.json", GetParam());
  std::vector<std::jthread> writers;
  for (int w = 0; w < 4; ++w) {
    writers.emplace_back([&store, w] {
      for (int i = 0; i < 25; ++i) {
        store->set("writer_" + std::to_string(w), i);
        ASSERT_TRUE(store->save().has_value());
      }
    });
  }
  writers.clear();
  EXPECT_EQ(json::parse(testing::read_file(dir / "tovanix.json")), store->entries());
  EXPECT_EQ(dir_entries(), std::vector<std::string>{"tovanix.json"});
}

// A store held on disk reads what the file holds now, and writes only its own changes over
// it: what it set, removed or cleared since its last save.
TEST_F(StoreFileTest, AStoreHeldOnDiskReadsTheFileAndWritesItsChangesOverIt) {
  const auto path = dir / "chat_history.json";
  auto store = *KeyValueStore::open(path, KeyValueStore::Holding::OnDisk);
  store->set("chat_history:p1", json::array({1, 2}));
  store->set("chat_history:p2", json::array({3}));
  ASSERT_TRUE(store->save().has_value());

  // Another writer changes the file: the store has no copy of its own to read instead.
  std::ofstream(path)
      << R"({"chat_history:p1": [1, 2, 9], "chat_history:p2": [3], "x": {"y": "}\""}})";
  EXPECT_EQ(store->get("chat_history:p1"), json::array({1, 2, 9}));
  EXPECT_EQ(store->keys(), (std::vector<std::string>{"chat_history:p1", "chat_history:p2", "x"}));

  store->set("chat_history:p2", json::array({3, 4}));
  EXPECT_TRUE(store->remove("x"));
  EXPECT_FALSE(store->has("x"));
  EXPECT_FALSE(store->set_if_absent("chat_history:p1", 0));
  ASSERT_TRUE(store->save().has_value());
  EXPECT_EQ(json::parse(testing::read_file(path)),
            (json{{"chat_history:p1", {1, 2, 9}}, {"chat_history:p2", {3, 4}}}));

  // A save that fails keeps the changes for the next one.
  store->clear();
  store->set("chat_history:p3", json::array());
  std::filesystem::remove(path);
  std::filesystem::create_directories(path / "in the way");  // nothing renames over it
  EXPECT_FALSE(store->save().has_value());
  std::filesystem::remove_all(path);
  ASSERT_TRUE(store->save().has_value());
  EXPECT_EQ(json::parse(testing::read_file(path)), (json{{"chat_history:p3", json::array()}}));

  StoreRegistry registry{app::AppPaths(dir)};
  EXPECT_EQ((*registry.open("chat_history.json"))->holding(), KeyValueStore::Holding::OnDisk);
  EXPECT_EQ((*registry.open("tovanix.json"))->holding(), KeyValueStore::Holding::InMemory);
}

// A child is stopped by the kernel in the middle of its save: its file size limit lies
// below the size of the new contents, so the write is cut off part way (SIGXFSZ).
TEST_F(StoreFileTest, AProcessKilledDuringASaveLeavesAReadableFile) {
  const auto path = dir / "tovanix.json";
  constexpr rlim_t kLimit = 1 << 20;
  const json version_a = {{"app_settings", {{"machineName", "a"}}},
                          {"blob", std::string(1000, 'a')}};
  const json version_b = {{"app_settings", {{"machineName", "b"}}},
                          {"blob", std::string(2 * kLimit, 'b')}};
  {
    auto store = *KeyValueStore::open(path);
    for (const auto& [k, v] : version_a.items()) store->set(k, v);
    ASSERT_TRUE(store->save().has_value());
  }

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit no_core{0, 0};
    const rlimit file_size{kLimit, kLimit};
    ::setrlimit(RLIMIT_CORE, &no_core);
    ::setrlimit(RLIMIT_FSIZE, &file_size);
    auto store = KeyValueStore::open(path);
    if (!store) ::_exit(1);
    for (const auto& [k, v] : version_b.items()) (*store)->set(k, v);
    (void)(*store)->save();
    ::_exit(0);  // not reached when the write is cut off
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the save was not interrupted";
  EXPECT_EQ(WTERMSIG(status), SIGXFSZ);

  const auto reopened = KeyValueStore::open(path);
  ASSERT_TRUE(reopened.has_value()) << reopened.error();
  EXPECT_EQ((*reopened)->entries(), version_a);

  // The next save of a live process still succeeds beside the abandoned temporary file.
  for (const auto& [k, v] : version_b.items()) (*reopened)->set(k, v);
  ASSERT_TRUE((*reopened)->save().has_value());
  EXPECT_EQ((*KeyValueStore::open(path))->entries(), version_b);
}

}  // namespace
}  // namespace tovanix::store
