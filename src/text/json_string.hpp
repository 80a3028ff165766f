#pragma once

#include <string>
#include <string_view>

namespace tovanix::text {

// Appends `text` as a JSON string, byte for byte as nlohmann-json's dump writes it with
// invalid UTF-8 replaced: quotes, backslashes and control characters escaped (\n, \t, ...,
// else \u00xx), every other byte as it is. Used where the host writes an event for every
// line an agent prints, instead of building a json value to dump.
void append_json_string(std::string& out, std::string_view text);

}  // namespace tovanix::text
