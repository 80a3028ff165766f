#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tovanix::store {

// One key-value store file (a JSON object on disk) held in memory. The host's settings
// commands and the user interface's store plugin share one instance per file, so a value
// either side sets is what the other reads next. Changes stay in memory until save().
//
// Each value is held as its text in the file, not as a parsed tree: the tree of a large
// value (the chat cache) takes some twenty times the memory of its text, and most values
// are written far more often than read.
class KeyValueStore {
 public:
  // Reads the file; a file that does not exist yet is an empty store. Failure: a text
  // naming the file and the problem (unreadable, not JSON, not a JSON object).
  static std::expected<std::shared_ptr<KeyValueStore>, std::string> open(
      std::filesystem::path path);

  const std::filesystem::path& path() const { return path_; }

  // Replaces the contents with the file's, as open() reads them.
  std::expected<void, std::string> load();

  std::optional<nlohmann::json> get(std::string_view key) const;
  bool has(std::string_view key) const;
  void set(const std::string& key, const nlohmann::json& value);
  // Sets the key only when it is absent; true when it was set.
  bool set_if_absent(const std::string& key, const nlohmann::json& value);
  // Removes the key; true when it was present.
  bool remove(std::string_view key);
  void clear();
  std::vector<std::string> keys() const;
  // Whether the file as last loaded repeated this key, or a key inside its value; the
  // value kept is then only one of those written. Setting or removing the key clears it.
  bool repeats_keys(std::string_view key) const;
  nlohmann::json entries() const;

  // Writes the contents atomically: a crash mid-save leaves the previous file or the new
  // one, never a mix. Saves are serialised, so the file ends with the latest contents.
  std::expected<void, std::string> save();

 private:
  explicit KeyValueStore(std::filesystem::path path) : path_(std::move(path)) {}
  // Key to the value's text as it stands in the file.
  using Texts = std::map<std::string, std::string, std::less<>>;
  struct FileContents {
    Texts data;
    std::set<std::string, std::less<>> repeated;
  };
  std::expected<FileContents, std::string> read_file() const;

  const std::filesystem::path path_;
  std::mutex file_mutex_;  // one load or save at a time; taken before data_mutex_
  mutable std::mutex data_mutex_;
  Texts data_;
  std::set<std::string, std::less<>> repeated_;
};

}  // namespace tovanix::store
