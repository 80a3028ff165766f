#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "http/http_limits.hpp"

namespace tovanix::claude_api {

// Anthropic's API origin: a fixed address of the build, not a setting.
inline constexpr std::string_view kAnthropicApiOrigin = "https://api.anthropic.com";
inline constexpr std::chrono::seconds kApiConnectLimit{15};
inline constexpr std::chrono::seconds kApiReadLimit{300};

// Where the Messages API is reached and how long its requests may wait: a connection
// within 15 s, then at most 300 s for each piece of data, with no limit on the whole
// response. Tests replace both in code.
struct ApiEndpoint {
  std::string origin{kAnthropicApiOrigin};
  http::Limits limits{.connect = kApiConnectLimit, .read_idle = kApiReadLimit, .total = {}};
};

}  // namespace tovanix::claude_api
