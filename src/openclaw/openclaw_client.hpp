#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include "http/http_limits.hpp"
#include "openclaw/openclaw_discovery.hpp"

namespace tovanix::run_events {
class RunEvents;
}

namespace tovanix::openclaw {

// The whole gateway request, from connecting to the end of the body.
inline constexpr std::chrono::seconds kGatewayRequestLimit{120};

inline http::Limits gateway_limits() {
  return http::Limits{.total = kGatewayRequestLimit};
}

// Streams one turn on the gateway; emits its chunks and final chunk on success, else
// returns the failure text for the caller to end the run with.
std::expected<void, std::string> stream_openclaw(const OpenClawConfig& config,
                                                 std::string_view system_prompt,
                                                 std::string_view composed_prompt,
                                                 run_events::RunEvents& events,
                                                 const http::Limits& limits = gateway_limits());

}  // namespace tovanix::openclaw
