/*
 * Turns the JSON arguments of a command into typed C++ values. CommandArgs looks an argument up by
 * name, the target type selects the decode_value overload, and reject wraps the problem with the
 * argument and command names. Decoders stop at the first problem and may have filled earlier
 * fields by then, so the output counts only when they return nothing. CommandArgs keeps views of
 * the command name and the JSON, so both must outlive it.
 */
#include "commands/command_args.hpp"

#include "state/app_settings_json.hpp"

namespace tovanix::commands {

namespace {

using nlohmann::json;

std::string expected_found(std::string_view expected, const json& value) {
  return fmt::format("expected {}, found {}", expected, value.type_name());
}

// Decodes the optional text field `key` of an object; null counts as absent.
std::optional<std::string> optional_text_field(const json& object, const char* key,
                                               std::optional<std::string>& out) {
  const auto it = object.find(key);
  // Leaves out as it was, so a value set earlier is not cleared by null.
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) return fmt::format("field {}: {}", key, expected_found("a string", *it));
  out = it->get<std::string>();
  return std::nullopt;
}

// Adds the field name to the inner problem: a text in fileSize gives "field fileSize: expected an
// unsigned integer, found string". Null is not treated as absent here and fails as a wrong type.
template <class T>
std::optional<std::string> required_field(const json& object, const char* key, T& out) {
  const auto it = object.find(key);
  if (it == object.end()) return fmt::format("missing field {}", key);
  if (auto problem = decode_value(*it, out)) return fmt::format("field {}: {}", key, *problem);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> decode_value(const json& value, std::string& out) {
  if (!value.is_string()) return expected_found("a string", value);
  out = value.get<std::string>();
  return std::nullopt;
}

std::optional<std::string> decode_value(const json& value, bool& out) {
  if (!value.is_boolean()) return expected_found("a boolean", value);
  out = value.get<bool>();
  return std::nullopt;
}

std::optional<std::string> decode_value(const json& value, std::uint64_t& out) {
  if (value.is_number_unsigned()) {
    out = value.get<std::uint64_t>();
    return std::nullopt;
  }
  // Parsed non-negative integers are already unsigned, but JSON built in code from a signed int is
  // not, so that form is accepted too. -1 and 2.0 are both refused, and the message calls either
  // one "number".
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    out = static_cast<std::uint64_t>(value.get<std::int64_t>());
    return std::nullopt;
  }
  return expected_found("an unsigned integer", value);
}

std::optional<std::string> decode_value(const json& value, state::ClientApiKeys& out) {
  if (!value.is_object()) return expected_found("an object", value);
  // Pairs each JSON key with the member it fills. All four may be missing, and other keys in the
  // object are ignored.
  for (const auto& [key, target] :
       {std::pair{"anthropic", &out.anthropic}, std::pair{"openai", &out.openai},
        std::pair{"google", &out.google}, std::pair{"custom", &out.custom}}) {
    if (auto problem = optional_text_field(value, key, *target)) return problem;
  }
  return std::nullopt;
}

std::optional<std::string> decode_value(const json& value, state::AttachmentInfo& out) {
  if (!value.is_object()) return expected_found("an object", value);
  // All five fields are required, and they are checked in this order, so the message names the
  // first bad one.
  if (auto p = required_field(value, "id", out.id)) return p;
  if (auto p = required_field(value, "filename", out.filename)) return p;
  if (auto p = required_field(value, "mimeType", out.mime_type)) return p;
  if (auto p = required_field(value, "fileSize", out.file_size)) return p;
  if (auto p = required_field(value, "blobUrl", out.blob_url)) return p;
  return std::nullopt;
}

std::optional<std::string> decode_value(const json& value, state::AppSettings& out) {
  return state::read_app_settings(value, out);
}

const json* CommandArgs::find(std::string_view key) const {
  if (!args_.is_object()) return nullptr;
  const auto it = args_.find(std::string(key));
  // A key whose value is null still gives a pointer, to a JSON null. That lets optional treat it
  // as not given, while required passes it to the decoder. The pointer refers into the argument
  // object.
  return it == args_.end() ? nullptr : &*it;
}

// For example, a number for "key" reads: invalid args `key` for command `set_agent_key`: expected
// a string, found number.
std::string CommandArgs::reject(std::string_view key, std::string_view problem) const {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command_, problem);
}

}  // namespace tovanix::commands
