#include "store/key_value_store.hpp"

#include <fmt/format.h>

#include "app/freed_memory.hpp"
#include "store/atomic_file.hpp"
#include "text/json_repeated_keys.hpp"

namespace tovanix::store {

using nlohmann::json;

namespace {
constexpr int kIndent = 2;

// The value's text as it stands one level deep in the file's object, so that the file
// reads as one indented JSON document.
std::string text_in_file(const json& value) {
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

json parse_text(const std::string& text) {
  return json::parse(text, nullptr, false);
}
}  // namespace

std::expected<std::shared_ptr<KeyValueStore>, std::string> KeyValueStore::open(
    std::filesystem::path path) {
  std::shared_ptr<KeyValueStore> store(new KeyValueStore(std::move(path)));
  if (auto loaded = store->load(); !loaded) return std::unexpected(std::move(loaded.error()));
  return store;
}

std::expected<KeyValueStore::FileContents, std::string> KeyValueStore::read_file() const {
  auto contents = read_file_if_exists(path_);
  if (!contents) return std::unexpected(std::move(contents.error()));
  if (!*contents) return FileContents{};
  FileContents out;
  {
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
  const auto repeated = text::top_level_keys_with_repeats(**contents);
  out.repeated = {repeated.begin(), repeated.end()};
  return out;
}

std::expected<void, std::string> KeyValueStore::load() {
  std::scoped_lock file_lock(file_mutex_);
  auto parsed = read_file();
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  std::scoped_lock lock(data_mutex_);
  data_ = std::move(parsed->data);
  repeated_ = std::move(parsed->repeated);
  return {};
}

std::optional<json> KeyValueStore::get(std::string_view key) const {
  std::scoped_lock lock(data_mutex_);
  const auto it = data_.find(key);
  if (it == data_.end()) return std::nullopt;
  return parse_text(it->second);
}

bool KeyValueStore::has(std::string_view key) const {
  std::scoped_lock lock(data_mutex_);
  return data_.contains(key);
}

bool KeyValueStore::repeats_keys(std::string_view key) const {
  std::scoped_lock lock(data_mutex_);
  return repeated_.contains(key);
}

void KeyValueStore::set(const std::string& key, const json& value) {
  std::string text = text_in_file(value);
  std::scoped_lock lock(data_mutex_);
  repeated_.erase(key);
  data_[key] = std::move(text);
}

bool KeyValueStore::set_if_absent(const std::string& key, const json& value) {
  std::string text = text_in_file(value);
  std::scoped_lock lock(data_mutex_);
  return data_.try_emplace(key, std::move(text)).second;
}

bool KeyValueStore::remove(std::string_view key) {
  std::scoped_lock lock(data_mutex_);
  const auto it = data_.find(key);
  if (it == data_.end()) return false;
  data_.erase(it);
  if (const auto r = repeated_.find(key); r != repeated_.end()) repeated_.erase(r);
  return true;
}

void KeyValueStore::clear() {
  std::scoped_lock lock(data_mutex_);
  data_.clear();
  repeated_.clear();
}

std::vector<std::string> KeyValueStore::keys() const {
  std::scoped_lock lock(data_mutex_);
  std::vector<std::string> names;
  for (const auto& [key, value] : data_) names.push_back(key);
  return names;
}

json KeyValueStore::entries() const {
  std::scoped_lock lock(data_mutex_);
  json out = json::object();
  for (const auto& [key, text] : data_) out[key] = parse_text(text);
  return out;
}

std::expected<void, std::string> KeyValueStore::save() {
  // The snapshot is taken after any earlier save finished, so the last save writes the
  // newest contents whatever order the threads reach the disk in.
  std::scoped_lock file_lock(file_mutex_);
  // As json::dump would lay out the whole object.
  std::string text = "{";
  {
    std::scoped_lock lock(data_mutex_);
    for (const auto& [key, value] : data_) {
      text += text.size() == 1 ? "\n" : ",\n";
      text.append(kIndent, ' ');
      text += json(key).dump(-1, ' ', false, json::error_handler_t::replace);
      text += ": ";
      text += value;
    }
  }
  text += text.size() == 1 ? "}\n" : "\n}\n";
  return write_file_atomically(path_, text);
}

}  // namespace tovanix::store
