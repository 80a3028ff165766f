#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "claude_api/api_endpoint.hpp"
#include "claude_api/attachment_types.hpp"
#include "state/attachment_info.hpp"

namespace tovanix::run_events {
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
  std::string api_base_url;               // only to fetch attachments
  std::optional<std::string> auth_token;  // only to fetch attachments
};

// Streams the turn's reply as events and emits its final chunk on success (the API's own
// "error" event included); the failure text otherwise, for the caller to end the run with.
std::expected<void, std::string> stream_claude_api(const ClaudeApiRequest& request,
                                                   const ApiEndpoint& endpoint,
                                                   run_events::RunEvents& events);

// agent-usage for the turn, unless both counts are 0.
void emit_api_usage(run_events::RunEvents& events, std::uint64_t input_tokens,
                    std::uint64_t output_tokens);

}  // namespace tovanix::claude_api
