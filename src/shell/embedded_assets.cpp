/*
 * Looks up embedded interface files by request path and picks a content type from the extension.
 * Both compare exactly, including letter case, against a table, and an extension outside it falls
 * back to application/octet-stream.
 */
#include "shell/embedded_assets.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace tovanix::shell {

std::optional<EmbeddedAsset> find_embedded_asset(std::string_view path) {
  if (path.empty() || path == "/") path = "/index.html";
  if (path.find("/../") != std::string_view::npos || path.ends_with("/..")) return std::nullopt;
  for (const auto& asset : embedded_assets()) {
    // The returned copy holds only views, so the file's bytes are not duplicated.
    if (asset.path == path) return asset;
  }
  return std::nullopt;
}

std::string_view mime_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 18> kTypes{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".webmanifest", "application/manifest+json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain"},
      {".wasm", "application/wasm"},
  }};
  // The last dot counts: "/assets/index-abc.js" gives ".js". With a dot only in a directory,
  // "/a.b/c" gives ".b/c", which matches nothing.
  const auto dot = path.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  const auto ext = path.substr(dot);
  const auto it = std::ranges::find_if(kTypes, [&](const auto& t) { return t.first == ext; });
  return it == kTypes.end() ? std::string_view("application/octet-stream") : it->second;
}

}  // namespace tovanix::shell
