/*
 * Keeps one store file's values as JSON text and serves reads and changes in two ways. InMemory,
 * load() parses the file and lays each value out again into data_, and save() joins those texts
 * into one object. OnDisk, data_, removed_ and cleared_ record the changes since the last save; a
 * read that data_ cannot answer goes to the file through disk_text() and current_values(), and
 * save_on_disk() writes the merged result before it forgets the changes. data_mutex_ guards this
 * state and is not recursive, so the private helpers rely on their caller holding it.
 */
#include "store/key_value_store.hpp"

#include <fmt/format.h>

#include "app/freed_memory.hpp"
#include "store/atomic_file.hpp"
#include "store/json_members.hpp"
#include "text/json_repeated_keys.hpp"

namespace tovanix::store {

using nlohmann::json;

namespace {
// Used both inside a value and for the members around it, so the two layouts line up.
constexpr int kIndent = 2;

// The value's text as it stands one level deep in the file's object, so that the file
// reads as one indented JSON document.
std::string text_in_file(const json& value) {
  // The replace handler substitutes invalid UTF-8 instead of throwing. For {"x":1} the dump puts
  // "x" two spaces in and the closing brace at zero; the loop below makes that four and two.
  const std::string text = value.dump(kIndent, ' ', false, json::error_handler_t::replace);
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (const char c : text) {
    out.push_back(c);
    // A newline inside a string is written as an escape, so every one here is layout.
    if (c == '\n') out.append(kIndent, ' ');
  }
  return out;
}

// Text that does not parse gives a discarded value, not an exception.
json parse_text(std::string_view text) {
  return json::parse(text, nullptr, false);
}

// As json::dump would lay out the whole object.
template <class Values>
std::string object_text(const Values& values) {
  std::string text = "{";
  for (const auto& [key, value] : values) {
    // A size of 1 means that only the opening brace is there, so no comma is due. One member a
    // with value 1 gives {, then "a": 1 indented by two, then } on its own line; no members give
    // {} on one line.
    text += text.size() == 1 ? "\n" : ",\n";
    text.append(kIndent, ' ');
    text += json(key).dump(-1, ' ', false, json::error_handler_t::replace);
    text += ": ";
    text += value;
  }
  text += text.size() == 1 ? "}\n" : "\n}\n";
  return text;
}
}  // namespace

std::expected<std::shared_ptr<KeyValueStore>, std::string> KeyValueStore::open(
    std::filesystem::path path, Holding holding) {
  // The constructor is private, which std::make_shared could not call.
  std::shared_ptr<KeyValueStore> store(new KeyValueStore(std::move(path), holding));
  if (auto loaded = store->load(); !loaded) return std::unexpected(std::move(loaded.error()));
  return store;
}

std::expected<KeyValueStore::FileContents, std::string> KeyValueStore::read_file() const {
  auto contents = read_file_if_exists(path_);
  if (!contents) return std::unexpected(std::move(contents.error()));
  if (!*contents) return FileContents{};
  FileContents out;
  {
    // The tree lives only in this block, so it is already destroyed when freed memory is released
    // below.
    const json parsed = json::parse(**contents, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded()) {
      return std::unexpected(fmt::format("cannot load {}: not valid JSON", path_.string()));
    }
    if (!parsed.is_object()) {
      return std::unexpected(fmt::format("cannot load {}: not a JSON object", path_.string()));
    }
    for (const auto& [key, value] : parsed.items()) out.data.emplace(key, text_in_file(value));
  }
  if ((*contents)->size() > app::kLargeParseBytes) app::release_freed_memory();
  // Repeats have to be found in the raw text, because the parsed object holds each key once.
  const auto repeated = text::top_level_keys_with_repeats(**contents);
  out.repeated = {repeated.begin(), repeated.end()};
  return out;
}

std::expected<std::string, std::string> KeyValueStore::read_checked_text() const {
  auto contents = read_file_if_exists(path_);
  if (!contents) return std::unexpected(std::move(contents.error()));
  if (!*contents) return std::string();
  // Both checks are needed: accept() validates the values, which top_level_members() does not, and
  // top_level_members() refuses valid JSON that is no object, such as [1].
  if (!json::accept(**contents)) {
    return std::unexpected(fmt::format("cannot load {}: not valid JSON", path_.string()));
  }
  if (!top_level_members(**contents)) {
    return std::unexpected(fmt::format("cannot load {}: not a JSON object", path_.string()));
  }
  return std::move(**contents);
}

std::expected<std::string, std::string> KeyValueStore::disk_text() const {
  if (holding_ == Holding::InMemory || cleared_) return std::string();
  auto read = read_file_if_exists(path_);
  if (!read) return std::unexpected(std::move(read.error()));
  return std::move(*read).value_or(std::string());
}

std::expected<KeyValueStore::Views, std::string> KeyValueStore::current_values(
    std::string_view file_text) const {
  Views out;
  // Empty text means no file, a cleared store or an InMemory one; data_ alone then gives the
  // result.
  if (!file_text.empty()) {
    auto members = top_level_members(file_text);
    if (!members) {
      return std::unexpected(fmt::format("cannot read {}: not a JSON object", path_.string()));
    }
    for (auto& member : *members) {
      // With a and b in the file, a removed and b set to 5, a is skipped here and the loop over
      // data_ then replaces b's view with 5.
      if (!removed_.contains(member.key)) out.insert_or_assign(std::move(member.key), member.value);
    }
  }
  for (const auto& [key, text] : data_) out.insert_or_assign(key, text);
  return out;
}

// Reads the file and indexes its members on every call, so a lookup costs a pass over the whole
// file. A failed read gives nothing, just as an absent key does.
std::optional<std::string> KeyValueStore::text_on_disk(std::string_view key) const {
  if (holding_ == Holding::InMemory || cleared_ || removed_.contains(key)) return std::nullopt;
  const auto text = disk_text();
  if (!text) return std::nullopt;
  const auto values = current_values(*text);
  if (!values) return std::nullopt;
  const auto it = values->find(key);
  if (it == values->end()) return std::nullopt;
  return std::string(it->second);
}

// Drops unsaved changes, but only once the file has been read successfully; on failure the
// contents stay as they were. Holding file_mutex_ throughout keeps a save from replacing the file
// in between.
std::expected<void, std::string> KeyValueStore::load() {
  std::scoped_lock file_lock(file_mutex_);
  if (holding_ == Holding::OnDisk) {
    if (auto checked = read_checked_text(); !checked) {
      return std::unexpected(std::move(checked.error()));
    }
    std::scoped_lock lock(data_mutex_);
    data_.clear();
    repeated_.clear();
    removed_.clear();
    cleared_ = false;
    return {};
  }
  auto parsed = read_file();
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  std::scoped_lock lock(data_mutex_);
  data_ = std::move(parsed->data);
  repeated_ = std::move(parsed->repeated);
  return {};
}

std::optional<json> KeyValueStore::get(std::string_view key) const {
  std::scoped_lock lock(data_mutex_);
  // A value set since the last save hides the file's, so data_ is asked first.
  if (const auto it = data_.find(key); it != data_.end()) return parse_text(it->second);
  const auto text = text_on_disk(key);
  if (!text) return std::nullopt;
  return parse_text(*text);
}

bool KeyValueStore::holds(std::string_view key) const {
  return data_.contains(key) || text_on_disk(key).has_value();
}

bool KeyValueStore::has(std::string_view key) const {
  std::scoped_lock lock(data_mutex_);
  return holds(key);
}

bool KeyValueStore::repeats_keys(std::string_view key) const {
  std::scoped_lock lock(data_mutex_);
  if (holding_ == Holding::InMemory) return repeated_.contains(key);
  // A changed key no longer has the value written in the file, so the file's repeats do not apply
  // to it.
  if (data_.contains(key) || removed_.contains(key) || cleared_) return false;
  const auto text = read_file_if_exists(path_);
  return text && *text && text::top_level_keys_with_repeats(**text).contains(std::string(key));
}

void KeyValueStore::set(const std::string& key, const json& value) {
  // Laid out before the lock is taken, so a large value does not hold up other threads.
  std::string text = text_in_file(value);
  std::scoped_lock lock(data_mutex_);
  repeated_.erase(key);
  // Keeps a key from being in both data_ and removed_.
  removed_.erase(key);
  data_[key] = std::move(text);
}

bool KeyValueStore::set_if_absent(const std::string& key, const json& value) {
  std::string text = text_in_file(value);
  std::scoped_lock lock(data_mutex_);
  if (holds(key)) return false;
  removed_.erase(key);
  data_.emplace(key, std::move(text));
  return true;
}

bool KeyValueStore::remove(std::string_view key) {
  std::scoped_lock lock(data_mutex_);
  // Asked before the erasures below, which would change the answer.
  const bool existed = holds(key);
  if (const auto it = data_.find(key); it != data_.end()) data_.erase(it);
  if (const auto r = repeated_.find(key); r != repeated_.end()) repeated_.erase(r);
  // The file may still hold the key, so its removal is recorded to hide it there until the next
  // save. After clear() the whole file is hidden already.
  if (existed && holding_ == Holding::OnDisk && !cleared_) removed_.emplace(key);
  return existed;
}

void KeyValueStore::clear() {
  std::scoped_lock lock(data_mutex_);
  data_.clear();
  repeated_.clear();
  removed_.clear();
  // Hides the file's values without touching it; the next successful save replaces them with
  // whatever was set since.
  cleared_ = holding_ == Holding::OnDisk;
}

std::vector<std::string> KeyValueStore::keys() const {
  std::scoped_lock lock(data_mutex_);
  std::vector<std::string> names;
  // For an InMemory store this is empty text, so the names come from data_. A failed read gives an
  // empty list.
  const auto text = disk_text();
  if (!text) return names;
  if (const auto values = current_values(*text)) {
    for (const auto& [key, value] : *values) names.push_back(key);
  }
  return names;
}

json KeyValueStore::entries() const {
  std::scoped_lock lock(data_mutex_);
  json out = json::object();
  const auto text = disk_text();
  if (!text) return out;
  if (const auto values = current_values(*text)) {
    for (const auto& [key, value] : *values) out[key] = parse_text(value);
  }
  return out;
}

std::expected<void, std::string> KeyValueStore::save() {
  // The snapshot is taken after any earlier save finished, so the last save writes the
  // newest contents whatever order the threads reach the disk in.
  std::scoped_lock file_lock(file_mutex_);
  if (holding_ == Holding::OnDisk) return save_on_disk();
  std::string text;
  {
    std::scoped_lock lock(data_mutex_);
    // Only the joining needs data_mutex_; the disk write runs without it, so reads and changes go
    // on meanwhile.
    text = object_text(data_);
  }
  return write_file_atomically(path_, text);
}

// The file's values with the changes since the last save laid over them. The changes are
// held until the file has them, so a failed save loses none.
std::expected<void, std::string> KeyValueStore::save_on_disk() {
  // Held through the write, unlike in save(): a value set during it would otherwise be wiped by
  // the clearing below without reaching the file.
  std::scoped_lock lock(data_mutex_);
  // With no changes the file is not rewritten, nor created if it does not exist.
  if (data_.empty() && removed_.empty() && !cleared_) return {};
  const auto old_text = disk_text();
  if (!old_text) return std::unexpected(old_text.error());
  std::string text;
  {
    // The views point into old_text and data_, so both must stay unchanged until object_text() has
    // copied them.
    const auto values = current_values(*old_text);
    if (!values) return std::unexpected(values.error());
    text = object_text(*values);
  }
  if (auto written = write_file_atomically(path_, text); !written) return written;
  data_.clear();
  removed_.clear();
  cleared_ = false;
  if (text.size() > app::kLargeParseBytes) app::release_freed_memory();
  return {};
}

}  // namespace tovanix::store
