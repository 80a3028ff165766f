#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace tovanix::shell {

// One file of the user interface's build, embedded in the executable at build time.
struct EmbeddedAsset {
  std::string_view path;  // "/index.html", "/assets/index-abc.js"
  std::span<const unsigned char> bytes;
};

std::span<const EmbeddedAsset> embedded_assets();

// The asset for a request path; "/" means the entry page. Nothing when absent, also for
// paths that try to leave the root ("..").
std::optional<EmbeddedAsset> find_embedded_asset(std::string_view path);

// The content type the web view gets for a file name.
std::string_view mime_type_for(std::string_view path);

}  // namespace tovanix::shell
