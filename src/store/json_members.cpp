/*
 * Walks the text of one JSON object with a single index that moves past each key, colon, value and
 * comma in turn. The end_of_ helpers return the position just past what they read, or npos when
 * the text stops too soon. Values are delimited but not decoded, so no value tree is built.
 */
#include "store/json_members.hpp"

#include <nlohmann/json.hpp>

namespace tovanix::store {

namespace {

constexpr auto npos = std::string_view::npos;

bool is_space(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

void skip_space(std::string_view t, std::size_t& i) {
  while (i < t.size() && is_space(t[i])) ++i;
}

// Past the string whose opening quote is at i; npos when it never closes.
std::size_t end_of_string(std::string_view t, std::size_t i) {
  for (++i; i < t.size(); ++i) {
    // The character after a backslash is skipped unread, so the quote in a\"b does not end the
    // string.
    if (t[i] == '\\') {
      ++i;
    } else if (t[i] == '"') {
      return i + 1;
    }
  }
  return npos;
}

// Past the value that starts at i; npos when it never ends.
std::size_t end_of_value(std::string_view t, std::size_t i) {
  if (i >= t.size()) return npos;
  if (t[i] == '"') return end_of_string(t, i);
  if (t[i] == '{' || t[i] == '[') {
    // Braces and brackets share one counter and are not matched by kind: [{}] counts 1, 2, 1, 0
    // and ends there. Strings are jumped whole, so a brace inside one does not count.
    int depth = 0;
    while (i < t.size()) {
      const char c = t[i];
      if (c == '"') {
        i = end_of_string(t, i);
        if (i == npos) return npos;
        continue;
      }
      if (c == '{' || c == '[') {
        ++depth;
      } else if ((c == '}' || c == ']') && --depth == 0) {
        return i + 1;
      }
      ++i;
    }
    return npos;
  }
  while (i < t.size() && !is_space(t[i]) && t[i] != ',' && t[i] != '}' && t[i] != ']') ++i;
  // Still the start position when no value is there, as in {"a":}, which the caller refuses.
  return i;
}

// Whether only space follows the object's closing brace at i.
bool ends_at(std::string_view t, std::size_t i) {
  ++i;
  skip_space(t, i);
  return i == t.size();
}

}  // namespace

std::optional<std::vector<JsonMember>> top_level_members(std::string_view t) {
  std::size_t i = 0;
  skip_space(t, i);
  if (i >= t.size() || t[i] != '{') return std::nullopt;
  ++i;
  std::vector<JsonMember> out;
  skip_space(t, i);
  if (i < t.size() && t[i] == '}') return ends_at(t, i) ? std::optional(out) : std::nullopt;
  for (;;) {
    skip_space(t, i);
    if (i >= t.size() || t[i] != '"') return std::nullopt;
    const std::size_t key_end = end_of_string(t, i);
    if (key_end == npos) return std::nullopt;
    const auto key = nlohmann::json::parse(t.substr(i, key_end - i), nullptr, false);
    if (!key.is_string()) return std::nullopt;
    i = key_end;
    skip_space(t, i);
    if (i >= t.size() || t[i] != ':') return std::nullopt;
    ++i;
    skip_space(t, i);
    const std::size_t value_end = end_of_value(t, i);
    if (value_end == npos || value_end == i) return std::nullopt;
    // The value is a view into t, so the caller's text must outlive the result.
    out.push_back({key.get<std::string>(), t.substr(i, value_end - i)});
    i = value_end;
    skip_space(t, i);
    if (i < t.size() && t[i] == ',') {
      ++i;
      continue;
    }
    if (i < t.size() && t[i] == '}' && ends_at(t, i)) return out;
    return std::nullopt;
  }
}

}  // namespace tovanix::store
