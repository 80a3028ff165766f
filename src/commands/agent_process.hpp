#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "error/tovanix_error.hpp"
#include "process/child_process.hpp"

namespace tovanix::commands {

inline constexpr std::string_view kPromptEnv = "TOVANIX_PROMPT";
inline constexpr std::string_view kSystemEnv = "TOVANIX_SYSTEM";
inline constexpr std::string_view kMcpConfigEnv = "TOVANIX_MCP_CONFIG";

using EnvPair = std::pair<std::string, std::string>;

// Starts `bash -c <command_line>` in `working_dir`. The prompt and the system prompt go
// only into the environment, so user text never becomes shell syntax; the command line
// refers to them inside double quotes.
error::Result<process::ChildProcess> spawn_agent_process(std::string_view command_line,
                                                         const std::filesystem::path& working_dir,
                                                         std::string_view prompt,
                                                         std::string_view system_prompt,
                                                         const std::optional<EnvPair>& api_key_env,
                                                         const process::EnvPairs& extra_env);

}  // namespace tovanix::commands
