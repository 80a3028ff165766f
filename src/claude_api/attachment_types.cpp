/*
 * Classifies attachments by fixed string tables alone; the content is never looked at. The MIME
 * checks compare the value exactly as given, so "image/PNG" is not an image here, while the
 * filename check lowers the case first. Nothing is stored between calls, so the functions can be
 * used in any order.
 */
#include "claude_api/attachment_types.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <span>
#include <string>

namespace tovanix::claude_api {

namespace {

constexpr std::array<std::string_view, 4> kImageMimes = {"image/png", "image/jpeg", "image/gif",
                                                         "image/webp"};
constexpr std::string_view kPdfMime = "application/pdf";
constexpr std::string_view kTextMimePrefix = "text/";
constexpr std::array<std::string_view, 6> kTextMimes = {
    "application/json",   "application/xml",        "application/toml",
    "application/x-yaml", "application/javascript", "application/typescript"};
constexpr std::array<std::string_view, 37> kTextExtensions = {
    "c",    "h",    "ts",   "js",   "py",   "md",    "rs",   "go",   "sh",   "rb",
    "kt",   "txt",  "tsx",  "jsx",  "log",  "csv",   "yml",  "css",  "xml",  "sql",
    "zsh",  "env",  "cfg",  "ini",  "cpp",  "hpp",   "php",  "json", "yaml", "toml",
    "java", "html", "bash", "conf", "diff", "patch", "swift"};

bool one_of(std::string_view value, std::span<const std::string_view> set) {
  return std::ranges::find(set, value) != set.end();
}

}  // namespace

bool is_image_mime(std::string_view mime_type) {
  return one_of(mime_type, kImageMimes);
}

bool is_api_media_mime(std::string_view mime_type) {
  return is_image_mime(mime_type) || mime_type == kPdfMime;
}

// A parameter after the type matters only outside the prefix: "text/plain; charset=utf-8" passes,
// "application/json; charset=utf-8" does not.
bool is_text_mime(std::string_view mime_type) {
  return mime_type.starts_with(kTextMimePrefix) || one_of(mime_type, kTextMimes);
}

bool is_text_filename(std::string_view filename) {
  const std::size_t dot = filename.rfind('.');
  // Without a full stop the whole name is tried, so a file called "json" counts as text, as does
  // ".env". "notes." leaves an empty extension, which is not in the table.
  const std::string_view ext = dot == std::string_view::npos ? filename : filename.substr(dot + 1);
  std::string lower(ext);
  // The unsigned char parameter is needed because std::tolower is undefined for negative values,
  // which a plain char may hold for non-ASCII bytes.
  std::ranges::transform(lower, lower.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return one_of(lower, kTextExtensions);
}

}  // namespace tovanix::claude_api
