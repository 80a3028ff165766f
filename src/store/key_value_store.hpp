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
  // Where the values are between saves. OnDisk holds only the changes since the last save
  // and reads the rest from the file when asked, for a store that grows all day and is
  // read a little at a time (the chats' older history).
  enum class Holding { InMemory, OnDisk };

  // Reads the file; a file that does not exist yet is an empty store. Failure: a text
  // naming the file and the problem (unreadable, not JSON, not a JSON object).
  static std::expected<std::shared_ptr<KeyValueStore>, std::string> open(
      std::filesystem::path path, Holding holding = Holding::InMemory);

  const std::filesystem::path& path() const { return path_; }
  Holding holding() const { return holding_; }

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
  KeyValueStore(std::filesystem::path path, Holding holding)
      : path_(std::move(path)), holding_(holding) {}
  // Key to the value's text as it stands in the file.
  using Texts = std::map<std::string, std::string, std::less<>>;
  using Keys = std::set<std::string, std::less<>>;
  struct FileContents {
    Texts data;
    Keys repeated;
  };
  std::expected<FileContents, std::string> read_file() const;
  // OnDisk: the file's text, checked as open() checks it; empty when there is no file.
  std::expected<std::string, std::string> read_checked_text() const;
  // Key to a view of the value's text.
  using Views = std::map<std::string, std::string_view, std::less<>>;
  // The rest take data_mutex_ held. OnDisk: the file's text unless the store was cleared
  // since the last save; empty otherwise, or when there is no file.
  std::expected<std::string, std::string> disk_text() const;
  // The values as they stand: OnDisk, the file's (`file_text`, the last of a repeated key)
  // with the changes since the last save laid over them. The views point into data_ and
  // `file_text`.
  std::expected<Views, std::string> current_values(std::string_view file_text) const;
  // OnDisk: the text of a value the file holds and no change since hides.
  std::optional<std::string> text_on_disk(std::string_view key) const;
  bool holds(std::string_view key) const;
  std::expected<void, std::string> save_on_disk();

  const std::filesystem::path path_;
  const Holding holding_;
  std::mutex file_mutex_;  // one load or save at a time; taken before data_mutex_
  mutable std::mutex data_mutex_;
  // InMemory: every value. OnDisk: the values set since the last save.
  Texts data_;
  Keys repeated_;
  // OnDisk: the keys removed since the last save, and whether the store was cleared.
  Keys removed_;
  bool cleared_ = false;
};

}  // namespace tovanix::store
