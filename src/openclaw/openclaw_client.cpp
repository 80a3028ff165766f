#include "openclaw/openclaw_client.hpp"

namespace tovanix::openclaw {

namespace {
constexpr std::string_view kRouteMissing =
    "OpenClaw gateway support is not available in this build yet";
}

// The gateway client lands with the direct-provider work; until then the route refuses.
std::expected<OpenClawConfig, std::string> discover_openclaw() {
  return std::unexpected(std::string(kRouteMissing));
}

std::optional<std::string> stream_openclaw(const OpenClawConfig&, std::string_view,
                                           std::string_view, commands::RunEvents&) {
  return std::string(kRouteMissing);
}

}  // namespace tovanix::openclaw
