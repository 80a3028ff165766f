#pragma once

#include <array>
#include <string>
#include <string_view>

#include "error/tovanix_error.hpp"

namespace tovanix::secrets {

// Accounts of the provider keys of the settings record, in the order they are processed.
inline constexpr std::string_view kAnthropicAccount = "anthropicApiKey";
inline constexpr std::string_view kOpenaiAccount = "openaiApiKey";
inline constexpr std::string_view kGoogleAccount = "googleApiKey";

inline constexpr std::string_view kAgentAccountPrefix = "agentKey:";
inline constexpr std::string_view kNotAUuid = "agent_id must be a UUID";

// "agentKey:" and the agent id in lower case. The id must be a UUID in its 36-character
// form (hyphens at 8, 13, 18, 23; hex digits of either case elsewhere).
error::Result<std::string> agent_account(std::string_view agent_id);

}  // namespace tovanix::secrets
