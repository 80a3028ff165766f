#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "app/app_paths.hpp"
#include "store/key_value_store.hpp"

namespace tovanix::store {

// The store files of the application data directory, one in-process KeyValueStore per
// file: every open of the same name returns the same instance, loaded on the first open.
class StoreRegistry {
 public:
  explicit StoreRegistry(app::AppPaths paths) : paths_(std::move(paths)) {}

  // The store of `file_name` (a plain file name, no directories) in the data directory.
  // A failed open is not remembered: the next open tries the file again.
  std::expected<std::shared_ptr<KeyValueStore>, std::string> open(std::string_view file_name);

 private:
  app::AppPaths paths_;
  std::mutex mutex_;
  std::map<std::filesystem::path, std::shared_ptr<KeyValueStore>> stores_;
};

}  // namespace tovanix::store
