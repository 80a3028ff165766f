#pragma once

#include <initializer_list>
#include <nlohmann/json.hpp>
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

}  // namespace tovanix::text
