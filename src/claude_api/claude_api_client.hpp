#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "state/attachment_info.hpp"

namespace tovanix::commands {
class RunEvents;
}

namespace tovanix::claude_api {

// One Claude turn for the Anthropic Messages API.
struct ClaudeApiRequest {
  std::string api_key;
  std::string prompt;
  std::string system_prompt;
  std::string conversation_context;
  std::vector<state::AttachmentInfo> attachments;
  std::string api_base_url;
  std::optional<std::string> auth_token;
};

// Whether an attachment's type goes to the API as an image or document block.
bool is_api_media_mime(std::string_view mime_type);

// Streams the turn's reply as events and emits its final chunk on success; returns the
// failure text otherwise (the caller ends the run with it).
std::optional<std::string> stream_claude_api(const ClaudeApiRequest& request,
                                             commands::RunEvents& events);

}  // namespace tovanix::claude_api
