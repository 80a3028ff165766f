#include "claude_api/claude_api_client.hpp"

#include <array>

namespace tovanix::claude_api {

namespace {
constexpr std::array<std::string_view, 5> kApiMediaMimes = {
    "image/png", "image/jpeg", "image/gif", "image/webp", "application/pdf"};
constexpr std::string_view kRouteMissing =
    "The Anthropic API route is not available in this build yet";
}  // namespace

bool is_api_media_mime(std::string_view mime_type) {
  for (const std::string_view mime : kApiMediaMimes) {
    if (mime == mime_type) return true;
  }
  return false;
}

std::optional<std::string> stream_claude_api(const ClaudeApiRequest&, commands::RunEvents&) {
  // The HTTP streaming client lands with the direct-provider work.
  return std::string(kRouteMissing);
}

}  // namespace tovanix::claude_api
