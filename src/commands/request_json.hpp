#pragma once

#include <cstddef>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace tovanix::commands {

// Deepest nesting of arrays and objects a request may have. The deepest real request
// (run_agent_stream with attachments) nests four levels; copying, comparing or writing
// a value recurses once per level, so a hostile depth would overflow the stack.
inline constexpr std::size_t kMaxRequestDepth = 64;

// Reads one request that came from outside the process (a headless request line, a
// bridge message). Never throws: every malformed text gives a reason naming `subject`
// ("request", "IPC message"), and never echoes the text itself, which may hold keys.
std::expected<nlohmann::json, std::string> parse_request_json(std::string_view text,
                                                              std::string_view subject);

// The deepest nesting of arrays and objects in a JSON text, counting only brackets
// outside strings.
std::size_t json_nesting_depth(std::string_view text);

}  // namespace tovanix::commands
