// The host's folders are layers (README.md, "The host's layers"): a file includes headers
// of its own folder and of layers below its own, never of a layer above it, and the
// folders of one layer stay apart. Checked on every file under src/ by its include lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace tovanix {
namespace {

// Lowest first.
const std::vector<std::vector<std::string>> kLayers = {
    {"text", "error", "state", "app"},
    {"process", "http"},
    {"store", "secrets"},
    {"agent_providers"},
    {"run_events"},
    {"claude_api", "openclaw"},
    {"commands"},
    {"headless", "shell"},
};
// The programs' entry points start the desktop shell or the headless host: they stand
// above every layer, though their folder is the lowest.
const std::vector<std::string> kEntryPoints = {"app/main.cpp", "app/main_headless.cpp"};

std::string folder_of(const std::string& path) {
  return path.substr(0, path.find('/'));
}

std::optional<std::size_t> layer_of(const std::string& folder) {
  for (std::size_t layer = 0; layer < kLayers.size(); ++layer) {
    if (std::ranges::find(kLayers[layer], folder) != kLayers[layer].end()) return layer;
  }
  return std::nullopt;
}

// Why `file` (a path under src/) may not include `header`; nothing when it may.
std::optional<std::string> layer_violation(const std::string& file, const std::string& header) {
  const std::string own = folder_of(file);
  const std::string other = folder_of(header);
  const std::optional<std::size_t> own_layer =
      std::ranges::find(kEntryPoints, file) != kEntryPoints.end() ? std::optional(kLayers.size())
                                                                  : layer_of(own);
  if (!own_layer) return file + ": the folder " + own + " is in no layer";
  if (own == other) return std::nullopt;
  const std::optional<std::size_t> other_layer = layer_of(other);
  if (!other_layer)
    return file + " includes " + header + ": the folder " + other + " is in no layer";
  if (*other_layer > *own_layer) return file + " includes " + header + " from a layer above";
  if (*other_layer == *own_layer) return file + " includes " + header + " from beside it";
  return std::nullopt;
}

// The quoted includes of a file: the headers of the host.
std::vector<std::string> includes_of(const std::filesystem::path& path) {
  std::vector<std::string> headers;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t hash = line.find_first_not_of(" \t");
    if (hash == std::string::npos || line[hash] != '#') continue;
    const std::size_t word = line.find_first_not_of(" \t", hash + 1);
    if (word == std::string::npos || line.compare(word, 7, "include") != 0) continue;
    const std::size_t open = line.find('"', word);
    const std::size_t close = open == std::string::npos ? open : line.find('"', open + 1);
    if (close != std::string::npos) headers.push_back(line.substr(open + 1, close - open - 1));
  }
  return headers;
}

TEST(IncludeLayers, TheRuleItself) {
  struct Case {
    const char* file;
    const char* header;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {"commands/process_supervisor.cpp", "agent_providers/stream_parser.hpp", true},
      {"agent_providers/stream_parser.cpp", "agent_providers/steps/step_labels.hpp", true},
      {"claude_api/claude_api_client.cpp", "text/utf8.hpp", true},
      {"claude_api/claude_api_client.cpp", "commands/process_commands.hpp", false},
      {"openclaw/openclaw_client.cpp", "claude_api/claude_api_client.hpp", false},
      {"app/logging.cpp", "headless/headless_host.hpp", false},
      {"app/main.cpp", "shell/shell_main.hpp", true},
      {"newfolder/thing.cpp", "text/utf8.hpp", false},
      {"text/utf8.cpp", "newfolder/thing.hpp", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(!layer_violation(c.file, c.header).has_value(), c.allowed)
        << c.file << " -> " << c.header;
  }
}

TEST(IncludeLayers, NoHostFileIncludesAHeaderOfALayerAboveIt) {
  const std::filesystem::path src = TOVANIX_SOURCE_DIR;
  std::vector<std::string> violations;
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(src)) {
    const std::string extension = entry.path().extension().string();
    if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".hpp")) continue;
    ++files;
    const std::string file = entry.path().lexically_relative(src).generic_string();
    for (const std::string& header : includes_of(entry.path())) {
      if (auto violation = layer_violation(file, header)) violations.push_back(*violation);
    }
  }
  EXPECT_GT(files, 100u) << "the sources were not found under " << src;
  std::ranges::sort(violations);
  EXPECT_EQ(violations, std::vector<std::string>{});
}

}  // namespace
}  // namespace tovanix
