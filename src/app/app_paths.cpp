/*
 * Works out the data directory from the environment once, in from_environment(), and answers later
 * queries from the stored path. An undetermined directory is kept as an empty path, which becomes
 * an error only when a caller asks for it.
 */
#include "app/app_paths.hpp"

#include <cstdlib>

#include "app/app_identity.hpp"

namespace tovanix::app {

namespace {
constexpr std::string_view kNoDataDir = "unknown path: neither XDG_DATA_HOME nor HOME is set";

std::filesystem::path data_home() {
  // A relative XDG_DATA_HOME is ignored, as the XDG specification asks, and HOME is tried next.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') return xdg;
  if (const char* home = std::getenv("HOME"); home && *home) {
    return std::filesystem::path(home) / ".local" / "share";
  }
  return {};
}
}  // namespace

AppPaths AppPaths::from_environment() {
  AppPaths paths;
  if (auto home = data_home(); !home.empty()) paths.base_ = home / kAppIdentifier;
  return paths;
}

std::expected<std::filesystem::path, std::string> AppPaths::app_local_data_dir() const {
  if (base_.empty()) return std::unexpected(std::string(kNoDataDir));
  return base_;
}

std::expected<std::filesystem::path, std::string> AppPaths::app_data_dir() const {
  return app_local_data_dir();
}

}  // namespace tovanix::app
