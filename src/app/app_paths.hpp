#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace tovanix::app {

// Where the application keeps its files: $XDG_DATA_HOME/<identifier>/, falling back to
// $HOME/.local/share/<identifier>/. The local data dir and the data dir are the same
// folder on Linux; both names exist because the platforms that separate them need it.
class AppPaths {
 public:
  static AppPaths from_environment();
  explicit AppPaths(std::filesystem::path base) : base_(std::move(base)) {}

  std::expected<std::filesystem::path, std::string> app_local_data_dir() const;
  std::expected<std::filesystem::path, std::string> app_data_dir() const;

 private:
  AppPaths() = default;
  std::filesystem::path base_;  // empty when no data directory could be determined
};

}  // namespace tovanix::app
