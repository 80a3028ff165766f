#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovanix::store {

// One member of a JSON object's text: its key, and its value's text as it stands.
struct JsonMember {
  std::string key;
  std::string_view value;
};

// The top-level members of a JSON object's text, in the order written, without building
// any value: a store file's values are copied or read one at a time. Nothing when the
// text is not an object; the values themselves are not checked.
std::optional<std::vector<JsonMember>> top_level_members(std::string_view text);

}  // namespace tovanix::store
