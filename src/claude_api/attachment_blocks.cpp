/*
 * Turns attachments into content blocks for the Messages API. Each one is first resolved to a URL,
 * then its type decides: images and PDFs are passed on by URL, text is downloaded here and
 * inlined, and other files are only described. A failure on the way is logged and becomes a text
 * block naming the file, so the blocks still match the attachments one to one.
 */
#include "claude_api/attachment_blocks.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "app/logging.hpp"
#include "claude_api/attachment_types.hpp"
#include "http/http_client.hpp"
#include "text/utf8.hpp"

namespace tovanix::claude_api {

using nlohmann::json;

namespace {

constexpr std::string_view kDownloadUrl = "{}/api/attachments/{}/download";
constexpr std::string_view kBearer = "Bearer {}";
constexpr std::string_view kPdfMime = "application/pdf";
constexpr std::string_view kUnavailable = "[File: {} ({} bytes) — attachment unavailable]";
constexpr std::string_view kCouldNotFetch = "[File: {} ({} bytes) — could not fetch content]";
constexpr std::string_view kCouldNotRead = "[File: {} ({} bytes) — could not read content]";
constexpr std::string_view kInlined = "[File: {}]\n```\n{}\n```";
constexpr std::string_view kTruncated = "{}... (truncated)";
constexpr std::string_view kBinary =
    "[File: {} ({} bytes, {}) — binary file, cannot display contents]";
constexpr std::string_view kWarnUnavailable = "[claude_api] Attachment {} unavailable";
constexpr std::string_view kWarnNotFetched = "[claude_api] Attachment {} could not be fetched: {}";
// A piece of a character past the limit can still decide where the cut falls.
constexpr std::size_t kFetchLimit = kInlineTextLimit + 4;

auto log() {
  return app::logger(app::targets::kClaudeApi);
}

// The identifier as one path segment: it cannot climb to another path or add a query.
std::string path_segment(std::string_view id) {
  std::string out;
  for (const char c : id) {
    // isalnum() is undefined for negative values, and a byte above 0x7F can be negative as a plain
    // char. Escaping goes byte by byte: "a/b?" becomes "a%2Fb%3F".
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += c;
    } else {
      out += fmt::format("%{:02X}", byte);
    }
  }
  return out;
}

// Visible ASCII, blanks and tabs only.
bool is_plain_header_text(std::string_view value) {
  return std::ranges::all_of(value, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return c == '\t' || (byte >= 0x20 && byte <= 0x7E);
  });
}

json text_block(std::string text) {
  return json{{"type", "text"}, {"text", std::move(text)}};
}

// Carries only the address, so the file's bytes do not pass through this process.
json url_block(std::string_view type, const std::string& url) {
  return json{{"type", type}, {"source", json{{"type", "url"}, {"url", url}}}};
}

json inline_text_block(const state::AttachmentInfo& a, const std::string& url,
                       const http::Limits& limits) {
  auto client = http::HttpClient::create();
  if (!client) {
    log()->warn(fmt::runtime(kWarnNotFetched), a.id, client.error());
    return text_block(fmt::format(fmt::runtime(kCouldNotFetch), a.filename, a.file_size));
  }
  // No Authorization header goes along: the bearer token is sent only to the service at
  // api_base_url.
  const http::Request request{.method = "GET",
                              .url = url,
                              .headers = {},
                              .body = {},
                              .limits = limits,
                              .follow_redirects = true};
  auto response = client->fetch(request, kFetchLimit);
  // An error that still carries a successful head came after the headers, so the file counts as
  // unreadable rather than unfetched. This test must stand before the next one, which takes all
  // remaining failures.
  if (!response && response.error().head && response.error().head->success()) {
    log()->warn(fmt::runtime(kWarnNotFetched), a.id, response.error().text);
    return text_block(fmt::format(fmt::runtime(kCouldNotRead), a.filename, a.file_size));
  }
  // The log gets the status, such as 404, when a response came, and the error text when none did.
  if (!response || !response->head.success()) {
    log()->warn(fmt::runtime(kWarnNotFetched), a.id,
                response ? std::to_string(response->head.status) : response.error().text);
    return text_block(fmt::format(fmt::runtime(kCouldNotFetch), a.filename, a.file_size));
  }
  // The conversion to UTF-8 must come first, because the truncation finds character boundaries by
  // relying on valid input.
  const std::string content = truncate_inline_text(text::utf8_lossy(response->body));
  return text_block(fmt::format(fmt::runtime(kInlined), a.filename, content));
}

json block_for(const state::AttachmentInfo& a, std::string_view api_base_url,
               const std::optional<std::string>& auth_token, const http::Limits& limits) {
  // Resolved before the type is looked at, so even a file that would only be described is reported
  // as unavailable when it has no URL.
  const auto url = resolve_attachment_url(a, api_base_url, auth_token, limits);
  if (!url) {
    log()->warn(fmt::runtime(kWarnUnavailable), a.id);
    return text_block(fmt::format(fmt::runtime(kUnavailable), a.filename, a.file_size));
  }
  if (is_image_mime(a.mime_type)) return url_block("image", *url);
  if (a.mime_type == kPdfMime) return url_block("document", *url);
  // The file name gives text files a second chance when their MIME type does not mark them as
  // text.
  if (is_text_mime(a.mime_type) || is_text_filename(a.filename)) {
    return inline_text_block(a, *url, limits);
  }
  return text_block(fmt::format(fmt::runtime(kBinary), a.filename, a.file_size, a.mime_type));
}

}  // namespace

std::optional<std::string> resolve_attachment_url(const state::AttachmentInfo& attachment,
                                                  std::string_view api_base_url,
                                                  const std::optional<std::string>& auth_token,
                                                  const http::Limits& limits) {
  if (attachment.blob_url.starts_with("http://") || attachment.blob_url.starts_with("https://")) {
    return attachment.blob_url;
  }
  // Without a token only attachments that already carry a full URL can be resolved; the service is
  // not asked.
  if (!auth_token) return std::nullopt;
  auto client = http::HttpClient::create();
  if (!client) return std::nullopt;
  // Trailing slashes go because the template adds its own: a base ending in "/app//" gives
  // "/app/api/attachments/...".
  std::string_view base = api_base_url;
  while (base.ends_with('/')) base.remove_suffix(1);
  // The redirect is the answer wanted here, so it is not followed; following it would hide the
  // Location header and fetch the file instead.
  const http::Request request{
      .method = "GET",
      .url = fmt::format(fmt::runtime(kDownloadUrl), base, path_segment(attachment.id)),
      .headers = {{"Authorization", fmt::format(fmt::runtime(kBearer), *auth_token)}},
      .body = {},
      .limits = limits,
      .follow_redirects = false};
  // Only the head matters: the body of the redirect is not read.
  auto sent =
      client->send(request, [](const http::ResponseHead&, std::string_view) { return false; });
  // Stopping at the first piece of the body may come back as an error, so the head is taken from
  // either outcome.
  const std::optional<http::ResponseHead> head = sent ? *sent : sent.error().head;
  // A 200 that delivers the file directly gives no URL, just as a 404 does.
  if (!head || head->status < 300 || head->status > 399) return std::nullopt;
  auto location = head->header("location");
  if (!location || !is_plain_header_text(*location)) return std::nullopt;
  return location;
}

std::vector<json> build_attachment_content_blocks(
    const std::vector<state::AttachmentInfo>& attachments, std::string_view api_base_url,
    const std::optional<std::string>& auth_token, const http::Limits& limits) {
  // Attachments are handled one after another on the calling thread, so their waiting times add
  // up.
  std::vector<json> blocks;
  blocks.reserve(attachments.size());
  for (const auto& a : attachments)
    blocks.push_back(block_for(a, api_base_url, auth_token, limits));
  return blocks;
}

// The limit counts bytes, not characters. The marker comes on top of it, so a cut text can reach
// 100015 bytes.
std::string truncate_inline_text(std::string text) {
  if (text.size() <= kInlineTextLimit) return text;
  // text[cut] is the first byte to be dropped, and it exists because the text is longer than the
  // limit. While it is a continuation byte (10xxxxxx), cutting there would split a character, so
  // the cut moves back. For a three-byte character starting at 99999, byte 100000 is a
  // continuation byte and the cut ends at 99999, dropping the whole character.
  std::size_t cut = kInlineTextLimit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  return fmt::format(fmt::runtime(kTruncated), text);
}

}  // namespace tovanix::claude_api
