/*
 * Builds the JSON body of a streaming request, moving the attachment blocks in rather than copying
 * them.
 */
#include "claude_api/claude_request_body.hpp"

namespace tovanix::claude_api {

using nlohmann::json;

json build_request_body(std::vector<json> attachment_blocks, std::string_view composed_text,
                        std::string_view system_prompt) {
  json content = json::array();
  for (json& block : attachment_blocks) content.push_back(std::move(block));
  // Added even when there are no attachments, so the content array is never empty.
  content.push_back(json{{"type", "text"}, {"text", composed_text}});
  json body{{"max_tokens", kMaxTokens},
            {"messages", json::array({json{{"role", "user"}, {"content", std::move(content)}}})},
            {"model", kClaudeModel},
            {"stream", true}};
  // With an empty prompt the key is left out altogether, not sent as "".
  if (!system_prompt.empty()) body["system"] = system_prompt;
  return body;
}

}  // namespace tovanix::claude_api
