#pragma once

#include <cstdint>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tovanix::text {

// The member at `path` through nested objects, or null when any step is missing or the
// value on the way is not an object.
inline const nlohmann::json* json_member(const nlohmann::json& root,
                                         std::initializer_list<std::string_view> path) {
  const nlohmann::json* at = &root;
  for (const std::string_view key : path) {
    if (!at->is_object()) return nullptr;
    const auto found = at->find(std::string(key));
    if (found == at->end()) return nullptr;
    at = &*found;
  }
  return at;
}

// The string at `path`; nothing when it is missing or no string.
inline std::optional<std::string> json_string_member(const nlohmann::json& root,
                                                     std::initializer_list<std::string_view> path) {
  const nlohmann::json* value = json_member(root, path);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// The non-negative integer at `path` (a count); nothing when it is missing or no such
// number.
inline std::optional<std::uint64_t> json_count_member(
    const nlohmann::json& root, std::initializer_list<std::string_view> path) {
  const nlohmann::json* value = json_member(root, path);
  if (value == nullptr) return std::nullopt;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value->get<std::int64_t>());
  }
  return std::nullopt;
}

}  // namespace tovanix::text
