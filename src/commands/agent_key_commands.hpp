#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "commands/host_context.hpp"
#include "error/tovanix_error.hpp"

namespace tovanix::commands {

inline constexpr std::string_view kNotATovanixKey = "not a Tovanix API key";
inline constexpr std::string_view kAgentKeyPrefix = "tx_";
inline constexpr std::size_t kMaxAgentKeyBytes = 200;

// A service-issued agent key: "tx_" followed by at most 197 more bytes.
bool is_tovanix_api_key(std::string_view key);

// The agent's key from the credential store, or nothing when there is none.
error::Result<std::optional<std::string>> get_agent_key(HostContext& host,
                                                        std::string_view agent_id);

// Writes the agent's key into the credential store; nothing deletes it.
error::Result<void> set_agent_key(HostContext& host, std::string_view agent_id,
                                  std::optional<std::string> key);

}  // namespace tovanix::commands
