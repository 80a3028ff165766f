#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/http_limits.hpp"
#include "state/attachment_info.hpp"

namespace tovanix::claude_api {

// Inlined text is cut at this many bytes, on a character boundary.
inline constexpr std::size_t kInlineTextLimit = 100000;

// A URL from which the file can be read without credentials: a full http(s) `blobUrl`
// as it is, else the `Location` of the service's download redirect; nothing when the
// service does not give one.
std::optional<std::string> resolve_attachment_url(const state::AttachmentInfo& attachment,
                                                  std::string_view api_base_url,
                                                  const std::optional<std::string>& auth_token,
                                                  const http::Limits& limits);

// One content block per attachment, in order. Never fails: a problem with an attachment
// becomes that attachment's text block.
std::vector<nlohmann::json> build_attachment_content_blocks(
    const std::vector<state::AttachmentInfo>& attachments, std::string_view api_base_url,
    const std::optional<std::string>& auth_token, const http::Limits& limits);

// Text over the inline limit, cut at the last character boundary at or before it and
// marked as truncated; shorter text unchanged. `text` is valid UTF-8.
std::string truncate_inline_text(std::string text);

}  // namespace tovanix::claude_api
