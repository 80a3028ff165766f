/*
 * Turns outside text into a JSON value or a reason for refusing it. The text passes a depth scan,
 * the parser and a search for repeated keys, in that order, and the parser's exceptions become
 * messages.
 */
#include "commands/request_json.hpp"

#include <fmt/format.h>

#include "text/json_repeated_keys.hpp"

namespace tovanix::commands {

namespace {
constexpr std::string_view kNotJson = "{} is not valid JSON (error at byte {})";
constexpr std::string_view kTooDeep = "{} nests arrays and objects deeper than {} levels";
constexpr std::string_view kNumberTooLarge = "{} holds a number too large to read";
constexpr std::string_view kUnreadable = "{} cannot be read as JSON";
constexpr std::string_view kRepeatedKey = "{} repeats the key \"{}\" in one object";
}  // namespace

std::size_t json_nesting_depth(std::string_view text) {
  std::size_t depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (const char c : text) {
    // Brackets inside strings do not count, and an escaped quote does not end a string:
    // [{"a":"[["}] has depth 2.
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        deepest = std::max(deepest, ++depth);
        break;
      case ']':
      case '}':
        // The scan runs on unparsed text, so a stray closing bracket must not wrap the unsigned
        // depth below zero.
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return deepest;
}

std::expected<nlohmann::json, std::string> parse_request_json(std::string_view text,
                                                              std::string_view subject) {
  // Runs on the raw text, before any nested value is built. Depth 64 passes and 65 is refused.
  if (json_nesting_depth(text) > kMaxRequestDepth) {
    return std::unexpected(fmt::format(fmt::runtime(kTooDeep), subject, kMaxRequestDepth));
  }
  try {
    // Parsing comes first, so the key search sees only valid JSON.
    auto value = nlohmann::json::parse(text);
    // Which of the two values would count is anybody's guess: refused.
    if (auto key = text::first_repeated_key(text)) {
      return std::unexpected(fmt::format(fmt::runtime(kRepeatedKey), subject, *key));
    }
    return value;
  } catch (const nlohmann::json::parse_error& e) {
    // The specific handlers must stand before the one for their base class,
    // nlohmann::json::exception, which would otherwise catch everything.
    return std::unexpected(fmt::format(fmt::runtime(kNotJson), subject, e.byte));
  } catch (const nlohmann::json::out_of_range&) {
    // The only range failure of the parser: a number beyond a double (1e999).
    return std::unexpected(fmt::format(fmt::runtime(kNumberTooLarge), subject));
  } catch (const nlohmann::json::exception&) {
    return std::unexpected(fmt::format(fmt::runtime(kUnreadable), subject));
  }
}

}  // namespace tovanix::commands
