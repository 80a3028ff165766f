#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tovanix::app {
class Window;
}

namespace tovanix::agent_providers {

// The per-run file that gives a Claude Code run the service's network tools. It holds
// the agent's key, so it is created owner-only and removed when the run ends.
class McpConfigFile {
 public:
  static std::expected<std::filesystem::path, std::string> write(const app::Window& window,
                                                                 std::string_view response_id,
                                                                 std::string_view api_base_url,
                                                                 std::string_view network_key);

  // "run-<id letters, digits and hyphens, at most 64>.json"
  static std::string file_name(std::string_view response_id);
  // One line of compact JSON with sorted keys.
  static std::string content(std::string_view api_base_url, std::string_view network_key);
};

}  // namespace tovanix::agent_providers
