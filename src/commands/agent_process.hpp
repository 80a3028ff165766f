#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "agent_providers/provider_kind.hpp"
#include "error/tovanix_error.hpp"
#include "process/child_process.hpp"

namespace tovanix::commands {
class WarmShells;
}

namespace tovanix::commands {

inline constexpr std::string_view kPromptEnv = "TOVANIX_PROMPT";
inline constexpr std::string_view kSystemEnv = "TOVANIX_SYSTEM";
inline constexpr std::string_view kMcpConfigEnv = "TOVANIX_MCP_CONFIG";

using EnvPair = std::pair<std::string, std::string>;

// Adds the API-key pair that a command line names. Codex reads its key for `exec` from
// CODEX_API_KEY (0.177 ignores OPENAI_API_KEY), so a Codex key goes into both.
void add_api_key(process::EnvPairs& env, const EnvPair& key);

// What every run of this kind needs in its environment besides the prompts. Gemini CLI
// refuses folders the user has not trusted in its own terminal sign-in; the user chose
// the agent's folder when registering it, so runs say it is trusted.
process::EnvPairs provider_env(agent_providers::ProviderKind kind);

// Starts `bash -c <command_line>` in `working_dir`, in a warm shell when one is given and
// ready, its group guarded either way so that it ends if the host dies. The prompt and the system
// prompt go only into the environment, so user text never becomes shell syntax; the command line
// refers to them inside double quotes.
error::Result<process::ChildProcess> spawn_agent_process(std::string_view command_line,
                                                         const std::filesystem::path& working_dir,
                                                         std::string_view prompt,
                                                         std::string_view system_prompt,
                                                         const std::optional<EnvPair>& api_key_env,
                                                         const process::EnvPairs& extra_env,
                                                         WarmShells* warm = nullptr);

}  // namespace tovanix::commands
