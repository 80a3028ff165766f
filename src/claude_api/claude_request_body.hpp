#pragma once

#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

namespace tovanix::claude_api {

inline constexpr std::string_view kClaudeModel = "claude-sonnet-5";
inline constexpr int kMaxTokens = 64000;

// The Messages API request of one turn: one user message holding the attachment blocks
// and then the composed text; `system` only when there is a system prompt. nlohmann::json
// keeps object keys sorted, so the body is written with its keys in alphabetical order.
nlohmann::json build_request_body(std::vector<nlohmann::json> attachment_blocks,
                                  std::string_view composed_text, std::string_view system_prompt);

}  // namespace tovanix::claude_api
