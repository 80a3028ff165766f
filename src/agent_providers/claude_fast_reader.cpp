/*
 * Reads one line of JSON into ClaudeLineFields in a single forward pass. ClaudeFastReader::read
 * copies the line into a padded buffer, opens it as a document and hands each top-level member to
 * read_top_field, which picks a reader by key. On-demand values are parsed lazily and in document
 * order, so a reader must consume its value before the next one is asked for. The first error
 * stops the walk and gives an empty result, so half-filled fields are not handed out. Parser and
 * buffer are reused through State, so one reader handles one line at a time.
 */
#include "agent_providers/claude_fast_reader.hpp"

#include <simdjson.h>

#include <string>

namespace tovanix::agent_providers {

namespace {

namespace od = simdjson::ondemand;

// Every value is read or walked to its end, so a line is taken only when all of it is
// valid JSON; any error sends the line to the checked reader.

using simdjson::error_code;
using simdjson::SUCCESS;

// Declared ahead because the helpers call each other: if_object falls back on skip, and skip walks
// nested objects through each_field.
error_code skip(od::value value);

template <typename OnField>
error_code each_field(od::object object, OnField&& on_field) {
  for (auto result : object) {
    od::field field;
    if (auto error = std::move(result).get(field)) return error;
    std::string_view key;
    if (auto error = field.unescaped_key().get(key)) return error;
    if (auto error = on_field(key, field.value())) return error;
  }
  return SUCCESS;
}

// Calls on_field for each member when the value is an object; otherwise walks it.
template <typename OnField>
error_code if_object(od::value value, bool& is_object, OnField&& on_field) {
  // Asking for the type does not consume the value, so it can still be passed on to skip or opened
  // as an object.
  od::json_type type;
  if (auto error = value.type().get(type)) return error;
  is_object = type == od::json_type::object;
  if (!is_object) return skip(value);
  od::object object;
  if (auto error = value.get_object().get(object)) return error;
  return each_field(object, on_field);
}

// Consumes a value nobody wants, down to its innermost members. The type is judged by how the
// value begins, so "trux" counts as a boolean until get_bool reads the whole word and fails; that
// is why scalars are read here although their results are dropped.
error_code skip(od::value value) {
  od::json_type type;
  if (auto error = value.type().get(type)) return error;
  switch (type) {
    case od::json_type::object: {
      od::object object;
      if (auto error = value.get_object().get(object)) return error;
      return each_field(object, [](std::string_view, od::value inner) { return skip(inner); });
    }
    case od::json_type::array: {
      od::array array;
      if (auto error = value.get_array().get(array)) return error;
      for (auto element : array) {
        od::value inner;
        if (auto error = element.get(inner)) return error;
        if (auto error = skip(inner)) return error;
      }
      return SUCCESS;
    }
    case od::json_type::string: {
      std::string_view ignored;
      // Unescaping the text is what finds a bad escape such as \q.
      return value.get_string().get(ignored);
    }
    case od::json_type::number: {
      od::number ignored;
      return value.get_number().get(ignored);
    }
    case od::json_type::boolean: {
      bool ignored;
      return value.get_bool().get(ignored);
    }
    case od::json_type::null: {
      bool is_null = false;
      if (auto error = value.is_null().get(is_null)) return error;
      // A false answer means the value began like null but is not null, so it refuses the line
      // just as an error does.
      return is_null ? SUCCESS : simdjson::INCORRECT_TYPE;
    }
  }
  return simdjson::INCORRECT_TYPE;
}

// `out` is cleared before the type decides anything, so a repeated key ends with its last value
// even when that is no string: "x" followed by 3 leaves nothing. The text is copied because the
// view points into memory the parser reuses for the next line.
error_code read_string(od::value value, std::optional<std::string>& out) {
  od::json_type type;
  if (auto error = value.type().get(type)) return error;
  out.reset();
  if (type != od::json_type::string) return skip(value);
  std::string_view text;
  if (auto error = value.get_string().get(text)) return error;
  out.emplace(text);
  return SUCCESS;
}

// Anything but a literal true gives false, the string "true" and the number 1 included.
error_code read_true(od::value value, bool& out) {
  od::json_type type;
  if (auto error = value.type().get(type)) return error;
  out = false;
  if (type != od::json_type::boolean) return skip(value);
  return value.get_bool().get(out);
}

error_code read_number(od::value value, std::optional<od::number>& out) {
  od::json_type type;
  if (auto error = value.type().get(type)) return error;
  out.reset();
  if (type != od::json_type::number) return skip(value);
  od::number number;
  if (auto error = value.get_number().get(number)) return error;
  out = number;
  return SUCCESS;
}

// simdjson reports an integer that fits int64 as signed and a larger one as unsigned, so both
// branches are needed: 7 comes through the second, 9223372036854775808 through the first. -1 and
// 2.5 leave `out` empty without refusing the line.
error_code read_non_negative(od::value value, std::optional<std::uint64_t>& out) {
  std::optional<od::number> number;
  if (auto error = read_number(value, number)) return error;
  out.reset();
  if (!number) return SUCCESS;
  if (number->is_uint64()) {
    out = number->get_uint64();
  } else if (number->is_int64() && number->get_int64() >= 0) {
    out = static_cast<std::uint64_t>(number->get_int64());
  }
  return SUCCESS;
}

// emplace marks the key as present whatever its value is, and drops what an earlier duplicate
// left. "delta": null therefore gives a delta whose is_object is false, which interpret tells
// apart from no delta.
error_code read_delta(od::value value, std::optional<ClaudeDelta>& out) {
  out.emplace();
  ClaudeDelta& delta = *out;
  return if_object(value, delta.is_object, [&](std::string_view key, od::value inner) {
    return key == "text" ? read_string(inner, delta.text) : skip(inner);
  });
}

// An array holding text "a", an image and text "b" gives "ab". A value that is no array is still
// recorded as present, with is_array false.
error_code read_content(od::value value, std::optional<ClaudeContent>& out) {
  out.emplace();
  ClaudeContent& content = *out;
  od::json_type type;
  if (auto error = value.type().get(type)) return error;
  if (type != od::json_type::array) return skip(value);
  content.is_array = true;
  od::array array;
  if (auto error = value.get_array().get(array)) return error;
  for (auto result : array) {
    od::value element;
    if (auto error = result.get(element)) return error;
    // "type" and "text" may come in either order, so both are held until the element has been read
    // to its end. Being declared inside the loop, they start empty for each element.
    std::optional<std::string> element_type, text;
    bool is_object = false;
    auto error = if_object(element, is_object, [&](std::string_view key, od::value inner) {
      if (key == "type") return read_string(inner, element_type);
      if (key == "text") return read_string(inner, text);
      return skip(inner);
    });
    if (error) return error;
    if (element_type == "text" && text) content.text += *text;
  }
  return SUCCESS;
}

error_code read_usage(od::value value, std::optional<ClaudeUsageFields>& out) {
  out.emplace();
  ClaudeUsageFields& usage = *out;
  return if_object(value, usage.is_object, [&](std::string_view key, od::value inner) {
    if (key == "input_tokens") return read_non_negative(inner, usage.input);
    if (key == "output_tokens") return read_non_negative(inner, usage.output);
    if (key == "cache_creation_input_tokens") return read_non_negative(inner, usage.cache_creation);
    if (key == "cache_read_input_tokens") return read_non_negative(inner, usage.cache_read);
    return skip(inner);
  });
}

// Members come in the order written, so the smallest key has to be searched for: {"b": 1, "a": 2}
// gives "a". An empty object gives nothing.
error_code read_smallest_key(od::value value, std::optional<std::string>& out) {
  out.reset();
  bool is_object = false;
  return if_object(value, is_object, [&](std::string_view key, od::value inner) {
    if (!out || key < *out) out.emplace(key);
    return skip(inner);
  });
}

// One member of an object value, read into `out`; nothing when the value is no object or
// lacks the member.
template <typename T, typename Read>
error_code read_member(od::value value, std::string_view name, std::optional<T>& out, Read read) {
  // Clearing first lets a second "event" or "message" that lacks the member wipe what the first
  // one gave.
  out.reset();
  bool is_object = false;
  return if_object(value, is_object, [&](std::string_view key, od::value inner) {
    return key == name ? read(inner, out) : skip(inner);
  });
}

// An unknown key still goes through skip, since broken JSON under it must refuse the line too.
error_code read_top_field(std::string_view key, od::value value, ClaudeLineFields& fields) {
  if (key == "type") return read_string(value, fields.type);
  if (key == "session_id") return read_string(value, fields.session_id);
  if (key == "event") return read_member(value, "delta", fields.event_delta, read_delta);
  if (key == "delta") return read_delta(value, fields.delta);
  if (key == "content") return read_content(value, fields.content);
  if (key == "message") return read_member(value, "content", fields.message_content, read_content);
  if (key == "usage") return read_usage(value, fields.usage);
  if (key == "total_cost_usd") {
    std::optional<od::number> cost;
    if (auto error = read_number(value, cost)) return error;
    // Cleared even when the value is no number, so that the last of several costs counts. A whole
    // number such as 1 is taken as 1.0.
    fields.cost.reset();
    if (cost) fields.cost = cost->as_double();
    return SUCCESS;
  }
  if (key == "model") return read_string(value, fields.model);
  if (key == "modelUsage") return read_smallest_key(value, fields.first_model_usage_key);
  if (key == "is_api_error_message") return read_true(value, fields.api_error_flag);
  if (key == "is_error") return read_true(value, fields.is_error);
  if (key == "error") return read_string(value, fields.error);
  if (key == "result") return read_string(value, fields.result);
  if (key == "api_error") return read_string(value, fields.api_error);
  return skip(value);
}

}  // namespace

struct ClaudeFastReader::State {
  od::parser parser;
  std::string padded;
};

ClaudeFastReader::ClaudeFastReader() : state_(std::make_unique<State>()) {}
// Defined here because unique_ptr needs the complete State to delete it.
ClaudeFastReader::~ClaudeFastReader() = default;

std::optional<ClaudeLineFields> ClaudeFastReader::read(std::string_view line) {
  std::string& padded = state_->padded;
  // simdjson may read up to SIMDJSON_PADDING bytes past the end of the text, so the buffer must
  // own that much spare room. iterate is given the capacity to check this.
  padded.reserve(line.size() + simdjson::SIMDJSON_PADDING);
  padded.assign(line);
  od::document document;
  if (state_->parser.iterate(padded.data(), padded.size(), padded.capacity()).get(document)) {
    return std::nullopt;
  }
  od::json_type type;
  if (document.type().get(type) || type != od::json_type::object) return std::nullopt;
  od::object object;
  if (document.get_object().get(object)) return std::nullopt;
  ClaudeLineFields fields;
  const auto error = each_field(object, [&](std::string_view key, od::value value) {
    return read_top_field(key, value, fields);
  });
  // Anything after the object (a second value, stray text) leaves a location to point at.
  if (error || document.current_location().error() != simdjson::OUT_OF_BOUNDS) {
    return std::nullopt;
  }
  return fields;
}

}  // namespace tovanix::agent_providers
