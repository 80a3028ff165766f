#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace tovanix::text {

// JSON readers keep one of two values for a key that an object repeats, silently. These
// find the repeats so that such a record can be refused instead. Text that is not JSON
// has none.

// The first key that some object of the text repeats.
std::optional<std::string> first_repeated_key(std::string_view json_text);

// For a JSON object text: its top-level keys under which some object repeats a key, and
// top-level keys that are themselves repeated.
std::set<std::string> top_level_keys_with_repeats(std::string_view json_text);

}  // namespace tovanix::text
