#pragma once

#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "shell/updater/release_fetch.hpp"
#include "shell/updater/release_manifest.hpp"

namespace tovanix::shell {

struct UpdaterConfig {
  std::string endpoint;          // the release manifest's URL
  std::string public_key;        // base64 of the minisign public key file
  std::string current_version;   // this build's version
  std::filesystem::path target;  // the installed program that an update replaces
  std::string platform{kUpdatePlatform};
  FetchLimits limits{};
};

struct UpdateInfo {
  std::string version;
  std::string notes;
  std::string pub_date;
};

// Checks the release manifest and installs a newer release. Nothing reaches the target
// before the downloaded bytes verify under the configured key; the target is then
// replaced in one rename, so a crash leaves the old program or the new one.
class Updater {
 public:
  explicit Updater(UpdaterConfig config) : config_(std::move(config)) {}

  // The newer release, or nothing when the manifest's version is not above ours.
  std::expected<std::optional<UpdateInfo>, std::string> check();

  // Downloads, verifies and installs the release the last check found.
  std::expected<void, std::string> download_and_install(const FetchProgress& progress = {});

 private:
  UpdaterConfig config_;
  std::mutex mutex_;
  std::optional<ReleaseManifest> found_;
};

// Writes `bytes` as an executable file in place of `target`: a temporary file beside it,
// flushed, made executable, renamed over it, and the directory flushed.
std::expected<void, std::string> replace_executable(const std::filesystem::path& target,
                                                    std::string_view bytes);

}  // namespace tovanix::shell
