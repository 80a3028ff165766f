#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tovanix::commands {
class RunEvents;
}

namespace tovanix::openclaw {

// Where the local OpenClaw gateway listens and how to authenticate with it.
struct OpenClawConfig {
  std::string url;
  std::string token;  // empty means none
};

// Reads the gateway's settings afresh for every turn; a failure text when unusable.
std::expected<OpenClawConfig, std::string> discover_openclaw();

// Streams one turn on the gateway; emits its final chunk on success, else returns the
// failure text.
std::optional<std::string> stream_openclaw(const OpenClawConfig& config,
                                           std::string_view system_prompt,
                                           std::string_view composed_prompt,
                                           commands::RunEvents& events);

}  // namespace tovanix::openclaw
