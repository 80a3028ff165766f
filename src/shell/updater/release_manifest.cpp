/*
 * Turns the text of a release manifest into a record for one platform, checking the version first,
 * then the platform entry, then its url and signature. Each failing step returns its own message,
 * so a returned record has a valid version and a non-empty url and signature.
 */
#include "shell/updater/release_manifest.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "shell/updater/version.hpp"

namespace tovanix::shell {

using nlohmann::json;

namespace {
// A field of another type reads as empty, like a missing one: "notes": 5 gives "".
std::string text_or_empty(const json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}
}  // namespace

std::expected<ReleaseManifest, std::string> parse_release_manifest(std::string_view text,
                                                                   std::string_view platform) {
  // With exceptions off, malformed text comes back as a discarded value instead of a throw.
  const json value = json::parse(text, nullptr, false);
  if (value.is_discarded() || !value.is_object()) {
    return std::unexpected(std::string("the release manifest is not a JSON object"));
  }
  ReleaseManifest manifest;
  manifest.version = text_or_empty(value, "version");
  if (!Version::parse(manifest.version)) {
    return std::unexpected(std::string("the release manifest has no valid version"));
  }
  manifest.notes = text_or_empty(value, "notes");
  manifest.pub_date = text_or_empty(value, "pub_date");
  const auto platforms = value.find("platforms");
  // The order matters: operator[] on a const object needs the key to exist.
  if (platforms == value.end() || !platforms->is_object() ||
      !platforms->contains(std::string(platform)) ||
      !(*platforms)[std::string(platform)].is_object()) {
    return std::unexpected(fmt::format("the release manifest has no release for {}", platform));
  }
  const json& entry = (*platforms)[std::string(platform)];
  manifest.url = text_or_empty(entry, "url");
  manifest.signature = text_or_empty(entry, "signature");
  if (manifest.url.empty() || manifest.signature.empty()) {
    return std::unexpected(fmt::format("the release for {} has no url or signature", platform));
  }
  return manifest;
}

}  // namespace tovanix::shell
