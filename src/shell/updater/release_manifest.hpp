#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace tovanix::shell {

// The platform name this build looks up in a release manifest.
inline constexpr std::string_view kUpdatePlatform = "linux-x86_64";

// The release manifest at the updater endpoint:
//   {"version": "0.3.0", "notes": "...", "pub_date": "2025-01-31T12:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "<base64>"}}}
struct ReleaseManifest {
  std::string version;
  std::string notes;     // may be empty
  std::string pub_date;  // may be empty
  std::string url;
  std::string signature;
};

// The manifest's entry for `platform`. Failure: what is missing or wrong.
std::expected<ReleaseManifest, std::string> parse_release_manifest(std::string_view text,
                                                                   std::string_view platform);

}  // namespace tovanix::shell
