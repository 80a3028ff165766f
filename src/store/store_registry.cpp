#include "store/store_registry.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace tovanix::store {

namespace {
// The name comes from callers such as the user interface: it must stay inside the
// data directory.
bool is_plain_file_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// The chats' older history grows all day and is read back a page at a time: it stays on
// disk instead of whole in memory.
constexpr std::array<std::string_view, 1> kHeldOnDisk = {"chat_history.json"};
}  // namespace

std::expected<std::shared_ptr<KeyValueStore>, std::string> StoreRegistry::open(
    std::string_view file_name) {
  if (!is_plain_file_name(file_name)) {
    return std::unexpected(fmt::format("invalid store file name \"{}\"", file_name));
  }
  auto dir = paths_.app_data_dir();
  if (!dir) return std::unexpected(std::move(dir.error()));
  const std::filesystem::path path = *dir / std::string(file_name);

  std::scoped_lock lock(mutex_);
  if (auto it = stores_.find(path); it != stores_.end()) return it->second;
  const auto holding = std::ranges::find(kHeldOnDisk, file_name) != kHeldOnDisk.end()
                           ? KeyValueStore::Holding::OnDisk
                           : KeyValueStore::Holding::InMemory;
  auto opened = KeyValueStore::open(path, holding);
  if (!opened) return std::unexpected(std::move(opened.error()));
  stores_.emplace(path, *opened);
  return *opened;
}

}  // namespace tovanix::store
