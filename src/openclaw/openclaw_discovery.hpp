#pragma once

#include <expected>
#include <string>

namespace tovanix::openclaw {

inline constexpr unsigned kDefaultGatewayPort = 18789;

// Where the local OpenClaw gateway listens and how to authenticate with it.
struct OpenClawConfig {
  std::string url;    // "http://localhost:{port}"
  std::string token;  // empty means none

  bool operator==(const OpenClawConfig&) const = default;
};

// Reads OpenClaw's own configuration file, ~/.openclaw/openclaw.json (the home from HOME,
// else USERPROFILE, else "."), afresh for every turn; a failure text when it is missing
// or unusable.
std::expected<OpenClawConfig, std::string> discover_openclaw();

}  // namespace tovanix::openclaw
