/*
 * Checks the configuration files written for agent tools: the per-run MCP file with its name,
 * content and permissions, and the Gemini policy file. The first tests call pure functions, while
 * the fixture's tests write into the folders of the test environment and also block the target
 * folder with a regular file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "agent_providers/gemini_policy_file.hpp"
#include "agent_providers/mcp_config_file.hpp"
#include "support/agent_env.hpp"
#include "support/recording_window.hpp"

namespace tovanix::agent_providers {
namespace {

using testing::AgentEnv;
using testing::read_file;

TEST(McpConfigFile, FileNameKeepsLettersDigitsHyphensUpTo64) {
  struct Case {
    std::string id;
    std::string name;
  };
  // The first id has 36 characters and passes unchanged, while 100 letters are cut to 64. Slashes,
  // dots, underscores and spaces are dropped, so a path-like id cannot lead out of the folder. An
  // empty id still gives a name.
  for (const Case& c : {Case{"6f1c2d3e-4b5a-4c7d-8e9f-0a1b2c3d4e5f",
                             "run-6f1c2d3e-4b5a-4c7d-8e9f-0a1b2c3d4e5f.json"},
                        Case{std::string(100, 'a'), "run-" + std::string(64, 'a') + ".json"},
                        Case{"../../etc/passwd", "run-etcpasswd.json"},
                        Case{"a_b c.d", "run-abcd.json"}, Case{"", "run-.json"}}) {
    EXPECT_EQ(McpConfigFile::file_name(c.id), c.name) << c.id;
  }
}

TEST(McpConfigFile, ContentIsCompactSortedJson) {
  // Both trailing slashes of the base address go before "/mcp" is added, and the keys come in
  // alphabetical order: headers, type, url.
  EXPECT_EQ(
      McpConfigFile::content("https://api.example.test//", "tx_key"),
      R"({"mcpServers":{"tovanix":{"headers":{"Authorization":"Bearer tx_key"},"type":"http","url":"https://api.example.test/mcp"}}})");
}

class ToolConfigFiles : public AgentEnv {};

TEST_F(ToolConfigFiles, McpFileIsWrittenOwnerOnly) {
  testing::RecordingWindow window(data_dir_);
  // A leftover file with wider permissions must not keep them.
  std::filesystem::create_directories(data_dir_ / "mcp");
  // This is the name that run id "r1" yields, so the write below meets an existing file.
  const auto leftover = data_dir_ / "mcp" / "run-r1.json";
  { std::ofstream(leftover) << "old content that is longer than the new one, to see truncation"; }
  ::chmod(leftover.c_str(), 0644);

  auto path = McpConfigFile::write(window, "r1", "http://127.0.0.1:9", "tx_secret");
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, leftover);
  struct stat st {};
  ASSERT_EQ(::stat(path->c_str(), &st), 0);
  // The mask keeps only the permission bits. The leftover had 0644, so 0600 shows that its mode
  // did not survive.
  EXPECT_EQ(st.st_mode & 0777, 0600);
  EXPECT_EQ(nlohmann::json::parse(read_file(*path))["mcpServers"]["tovanix"]["url"],
            "http://127.0.0.1:9/mcp");
}

TEST_F(ToolConfigFiles, McpFileFailsWithoutADataDirectory) {
  // A window built without a folder returns an error from app_local_data_dir().
  testing::RecordingWindow no_dir;
  EXPECT_FALSE(McpConfigFile::write(no_dir, "r1", "http://x", "tx_1"));
  // A data directory that is a file cannot hold the mcp folder.
  const auto file = root_ / "a-file";
  { std::ofstream(file) << "x"; }
  testing::RecordingWindow blocked(file);
  EXPECT_FALSE(McpConfigFile::write(blocked, "r1", "http://x", "tx_1"));
}

TEST_F(ToolConfigFiles, GeminiPolicyIsWrittenAndRestored) {
  // Pins the length of the policy text, so an edit to it has to be made here as well.
  EXPECT_EQ(kGeminiPolicyContent.size(), 346u);
  // Neither level exists yet, so the call has to create both.
  const auto dir = data_dir_ / "nested" / "dir";
  const auto path = ensure_gemini_plan_guard(dir);
  ASSERT_TRUE(path);
  EXPECT_EQ(read_file(*path), kGeminiPolicyContent);

  { std::ofstream(*path) << "[[rule]]\ndecision = \"allow\"\n"; }
  // A second call must return the same path and replace the altered content.
  EXPECT_EQ(ensure_gemini_plan_guard(dir), path);
  EXPECT_EQ(read_file(*path), kGeminiPolicyContent);

  const auto file = root_ / "not-a-dir";
  { std::ofstream(file) << "x"; }
  // No folder can be made where a regular file stands, and the call reports that with an empty
  // optional.
  EXPECT_EQ(ensure_gemini_plan_guard(file), std::nullopt);
}

}  // namespace
}  // namespace tovanix::agent_providers
