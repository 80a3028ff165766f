/*
 * Turns one line of a command-line agent's output into a ParsedLine of text, usage, errors and
 * steps, by a route chosen from format_. A Claude line goes to FastReader first and, when that
 * gives nothing, to the nlohmann-json reader; both fill the same LineFields, so one interpret
 * serves both. Codex and Gemini lines go to their event readers, and what those don't recognise is
 * treated as plain text. seen_delta, the held blank lines and tools_ carry over between lines, so
 * lines must come in their original order, with end_of_output last.
 */
#include "agent_providers/stream_parser.hpp"

#include <simdjson.h>

#include <nlohmann/json.hpp>
#include <utility>

#include "agent_providers/cli_events.hpp"
#include "text/utf8.hpp"

namespace tovanix::agent_providers {

namespace {

using nlohmann::json;
namespace od = simdjson::ondemand;

// What the reading of a line looks at, gathered by either JSON reader. A key given twice
// counts with its last value, as nlohmann-json keeps it.
struct Delta {
  bool is_object = false;
  std::optional<std::string> text;
};

struct Content {
  bool is_array = false;
  std::string text;  // the "text" of every element of type "text", joined
};

struct UsageFields {
  bool is_object = false;
  std::optional<std::uint64_t> input, output, cache_creation, cache_read;
};

struct LineFields {
  std::optional<std::string> session_id, type, model, first_model_usage_key;
  std::optional<std::string> error, result, api_error;
  std::optional<UsageFields> usage;
  std::optional<double> cost;
  bool api_error_flag = false;
  bool is_error = false;
  std::optional<Delta> event_delta;  // "event" is an object holding "delta"
  std::optional<Delta> delta;
  std::optional<Content> content;
  std::optional<Content> message_content;  // "message" is an object holding "content"
};

bool is_blank(std::string_view line) {
  return line.find_first_not_of(" \t\n\r\f\v") == std::string_view::npos;
}

ParsedLine plain_line(std::string_view line) {
  ParsedLine parsed;
  if (!is_blank(line)) {
    parsed.text.assign(line);
    text::make_utf8_lossy(parsed.text);
    parsed.text += '\n';
  }
  return parsed;
}

std::optional<Usage> usage_of(LineFields& fields) {
  if (!fields.usage || !fields.usage->is_object) return std::nullopt;
  const UsageFields& usage = *fields.usage;
  // Without an input or output count there is no usage to report, even when the line gives a cost.
  if (!usage.input && !usage.output) return std::nullopt;
  Usage result;
  if (usage.input) {
    // Cached tokens count as input: 10 input, 200 cache creation and 3000 cache read tokens make
    // 3210. When the input count is missing, the cache counts are ignored too.
    result.input_tokens =
        *usage.input + usage.cache_creation.value_or(0) + usage.cache_read.value_or(0);
  }
  result.output_tokens = usage.output.value_or(0);
  result.cost_usd = fields.cost;
  // Object keys count in byte order, so the smallest key names the model.
  result.model = fields.model ? std::move(fields.model) : std::move(fields.first_model_usage_key);
  return result;
}

// Moves strings out of fields, so the caller must not use them afterwards. Text comes from a delta
// or else from a content array, and seen_delta keeps streamed text from being given twice: after
// the deltas "Hel" and "lo", a content of "Hello" yields no text. Nothing here clears the flag.
ParsedLine interpret(LineFields& fields, bool& seen_delta) {
  ParsedLine parsed;
  parsed.session_id = std::move(fields.session_id);
  parsed.usage = usage_of(fields);
  if (fields.api_error_flag) {
    parsed.api_error_message = true;
    parsed.error_code = fields.error;
  }
  // A failed result whose message is missing or no string gives "" as error_result. This runs
  // after the block above, so api_error replaces a code taken from error when a line has both.
  if (fields.type == "result" && fields.is_error) {
    parsed.error_result = fields.result.value_or("");
    if (fields.api_error) parsed.error_code = std::move(fields.api_error);
  }

  // The nested delta wins by being present, not by having text: one without "text", or one that is
  // no object, still hides a top-level delta.
  Delta* delta = fields.event_delta ? &*fields.event_delta
                 : fields.delta     ? &*fields.delta
                                    : nullptr;
  if (delta && delta->is_object && delta->text) {
    parsed.text = std::move(*delta->text);
    seen_delta = true;
    return parsed;
  }
  // A stream_event gives text through a delta or not at all; without this check, a content array
  // in it would be taken as message text.
  if (fields.type == "stream_event") return parsed;
  Content* content = fields.content           ? &*fields.content
                     : fields.message_content ? &*fields.message_content
                                              : nullptr;
  if (!content || !content->is_array) return parsed;
  // The deltas already streamed this message's text.
  if (!seen_delta) parsed.text = std::move(content->text);
  return parsed;
}

// --- nlohmann-json ----------------------------------------------------------------------

std::optional<std::uint64_t> checked_non_negative(const json& object, const char* key) {
  // The parser stores 5 as unsigned, so the signed branch mostly meets negative numbers, which
  // give nothing. So does 5.0, which is stored as floating point.
  const auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(it->get<std::int64_t>());
  }
  return std::nullopt;
}

std::optional<std::string> checked_string(const json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Only the JSON literal true counts; 1 and "true" compare unequal to it and read as false.
bool checked_true(const json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && *it == true;
}

Delta checked_delta(const json& value) {
  if (!value.is_object()) return {};
  return Delta{true, checked_string(value, "text")};
}

// Texts are joined with nothing between them: text "a", a tool_use element and text "b" give "ab".
// Elements that don't fit are passed over without failing the line.
Content checked_content(const json& value) {
  if (!value.is_array()) return {};
  Content content{.is_array = true, .text = {}};
  for (const json& element : value) {
    if (!element.is_object()) continue;
    const auto text = element.find("text");
    if (checked_string(element, "type") == "text" && text != element.end() && text->is_string()) {
      content.text += text->get_ref<const std::string&>();
    }
  }
  return content;
}

// Must agree with read_top_field key by key, since a line may come through either reader and has
// to mean the same. A key added to one is needed in the other.
LineFields checked_fields(const json& event) {
  LineFields fields;
  fields.session_id = checked_string(event, "session_id");
  fields.type = checked_string(event, "type");
  fields.model = checked_string(event, "model");
  fields.error = checked_string(event, "error");
  fields.result = checked_string(event, "result");
  fields.api_error = checked_string(event, "api_error");
  fields.api_error_flag = checked_true(event, "is_api_error_message");
  fields.is_error = checked_true(event, "is_error");
  if (const auto usage = event.find("usage"); usage != event.end()) {
    fields.usage.emplace();
    if (usage->is_object()) {
      fields.usage->is_object = true;
      fields.usage->input = checked_non_negative(*usage, "input_tokens");
      fields.usage->output = checked_non_negative(*usage, "output_tokens");
      fields.usage->cache_creation = checked_non_negative(*usage, "cache_creation_input_tokens");
      fields.usage->cache_read = checked_non_negative(*usage, "cache_read_input_tokens");
    }
  }
  if (const auto cost = event.find("total_cost_usd"); cost != event.end() && cost->is_number()) {
    fields.cost = cost->get<double>();
  }
  if (const auto per_model = event.find("modelUsage");
      per_model != event.end() && per_model->is_object() && !per_model->empty()) {
    // nlohmann-json keeps object members sorted by key, so the first is the smallest, which
    // read_smallest_key has to search for.
    fields.first_model_usage_key = per_model->begin().key();
  }
  if (const auto inner = event.find("event"); inner != event.end() && inner->is_object()) {
    if (const auto delta = inner->find("delta"); delta != inner->end()) {
      fields.event_delta = checked_delta(*delta);
    }
  }
  if (const auto delta = event.find("delta"); delta != event.end()) {
    fields.delta = checked_delta(*delta);
  }
  if (const auto content = event.find("content"); content != event.end()) {
    fields.content = checked_content(*content);
  }
  if (const auto message = event.find("message"); message != event.end() && message->is_object()) {
    if (const auto content = message->find("content"); content != message->end()) {
      fields.message_content = checked_content(*content);
    }
  }
  return fields;
}

// --- simdjson on-demand ------------------------------------------------------------------
// Every value is read or walked to its end, so a line is taken only when all of it is
// valid JSON; any error sends the line to the checked reader.

using simdjson::error_code;
using simdjson::SUCCESS;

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
  od::json_type type;
  if (auto error = value.type().get(type)) return error;
  is_object = type == od::json_type::object;
  if (!is_object) return skip(value);
  od::object object;
  if (auto error = value.get_object().get(object)) return error;
  return each_field(object, on_field);
}

// The type is judged by the first character alone, so each branch has to read its value to find it
// malformed: "12x" looks like a number until get_number rejects it. Arrays and objects recurse
// into their elements.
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
      // A word such as "nope" also has the type null here; is_null tells it from a real null, by
      // false or by an error.
      bool is_null = false;
      if (auto error = value.is_null().get(is_null)) return error;
      return is_null ? SUCCESS : simdjson::INCORRECT_TYPE;
    }
  }
  return simdjson::INCORRECT_TYPE;
}

error_code read_string(od::value value, std::optional<std::string>& out) {
  od::json_type type;
  if (auto error = value.type().get(type)) return error;
  // Cleared before the type check so that the last of two equal keys counts: "type": "a" followed
  // by "type": 5 leaves nothing, not "a". A value of another type is walked and is no error.
  out.reset();
  if (type != od::json_type::string) return skip(value);
  std::string_view text;
  if (auto error = value.get_string().get(text)) return error;
  out.emplace(text);
  return SUCCESS;
}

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

error_code read_delta(od::value value, std::optional<Delta>& out) {
  // A fresh Delta for each occurrence of the key drops the text of an earlier one, and records
  // that the key was there whatever its type.
  out.emplace();
  Delta& delta = *out;
  return if_object(value, delta.is_object, [&](std::string_view key, od::value inner) {
    return key == "text" ? read_string(inner, delta.text) : skip(inner);
  });
}

error_code read_content(od::value value, std::optional<Content>& out) {
  out.emplace();
  Content& content = *out;
  od::json_type type;
  if (auto error = value.type().get(type)) return error;
  if (type != od::json_type::array) return skip(value);
  content.is_array = true;
  od::array array;
  if (auto error = value.get_array().get(array)) return error;
  for (auto result : array) {
    od::value element;
    if (auto error = result.get(element)) return error;
    // Type and text are collected first and judged once the whole element is read, because "text"
    // may come before "type".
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

error_code read_usage(od::value value, std::optional<UsageFields>& out) {
  out.emplace();
  UsageFields& usage = *out;
  return if_object(value, usage.is_object, [&](std::string_view key, od::value inner) {
    if (key == "input_tokens") return read_non_negative(inner, usage.input);
    if (key == "output_tokens") return read_non_negative(inner, usage.output);
    if (key == "cache_creation_input_tokens") return read_non_negative(inner, usage.cache_creation);
    if (key == "cache_read_input_tokens") return read_non_negative(inner, usage.cache_read);
    return skip(inner);
  });
}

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
  // A repeated outer key starts over: an "event" holding a delta, followed by "event": {}, leaves
  // no delta.
  out.reset();
  bool is_object = false;
  return if_object(value, is_object, [&](std::string_view key, od::value inner) {
    return key == name ? read(inner, out) : skip(inner);
  });
}

// Keys that nobody needs are still walked, since an error inside them must send the line to the
// checked reader as well.
error_code read_top_field(std::string_view key, od::value value, LineFields& fields) {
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

// Keeps the parser and its buffer so their memory is reused from line to line. The strings in the
// returned fields are copies, so a later read doesn't disturb them.
struct StreamParser::FastReader {
  od::parser parser;
  std::string padded;

  // The line's fields, or nullopt when the line is anything but one valid JSON object.
  std::optional<LineFields> read(std::string_view line) {
    // simdjson may read up to SIMDJSON_PADDING bytes past the end of the text, so the capacity
    // must cover them: a 100-byte line needs 100 plus the padding. The assign that follows keeps
    // the reserved room.
    padded.reserve(line.size() + simdjson::SIMDJSON_PADDING);
    padded.assign(line);
    od::document document;
    if (parser.iterate(padded.data(), padded.size(), padded.capacity()).get(document)) {
      return std::nullopt;
    }
    od::json_type type;
    if (document.type().get(type) || type != od::json_type::object) return std::nullopt;
    od::object object;
    if (document.get_object().get(object)) return std::nullopt;
    LineFields fields;
    const auto error = each_field(object, [&](std::string_view key, od::value value) {
      return read_top_field(key, value, fields);
    });
    // Anything after the object (a second value, stray text) leaves a location to point at.
    if (error || document.current_location().error() != simdjson::OUT_OF_BOUNDS) {
      return std::nullopt;
    }
    return fields;
  }
};

StreamParser::StreamParser(bool plain_text)
    : StreamParser(plain_text ? StreamFormat::PlainText : StreamFormat::ClaudeJson, {}) {}

StreamParser::StreamParser(StreamFormat format, LabelContext labels, std::string step_prefix)
    : plain_text(format == StreamFormat::PlainText),
      format_(format),
      tools_(std::make_unique<ToolEventState>()),
      fast_(format == StreamFormat::ClaudeJson ? std::make_unique<FastReader>() : nullptr) {
  tools_->labels = std::move(labels);
  tools_->steps = StepTracker(std::move(step_prefix));
}
// Defined here, where FastReader is complete, because destroying or replacing fast_ needs its full
// type. A moved-from parser has given up tools_ and fast_, so it must be assigned anew before it
// parses again.
StreamParser::~StreamParser() = default;
StreamParser::StreamParser(StreamParser&&) noexcept = default;
StreamParser& StreamParser::operator=(StreamParser&&) noexcept = default;

ParsedLine parse_json_line_checked(std::string_view line, bool& seen_delta) {
  // nlohmann-json rejects invalid UTF-8, so bytes are repaired first; otherwise an event with one
  // bad byte would be shown as raw text. What still doesn't parse becomes plain text, while valid
  // JSON that is no object, such as 42, gives nothing.
  std::string text(line);
  text::make_utf8_lossy(text);
  const json event = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (event.is_discarded()) return plain_line(text);
  if (!event.is_object()) return {};
  LineFields fields = checked_fields(event);
  return interpret(fields, seen_delta);
}

// Blank lines before the first text are dropped, and later ones wait until more text follows, so
// trailing ones are never given out. The lines "a", "" and "b" give "a\n", nothing and "\nb\n".
ParsedLine StreamParser::plain_text_line(std::string_view line) {
  if (is_blank(line)) {
    if (seen_text_) {
      held_blank_lines_ += line;  // only white space: valid UTF-8 as it is
      held_blank_lines_ += '\n';
    }
    return {};
  }
  seen_text_ = true;
  ParsedLine parsed = plain_line(line);
  parsed.text.insert(0, std::exchange(held_blank_lines_, {}));
  return parsed;
}

// Tool calls are rare beside text deltas: only a line that names a tool block is read
// again for them.
void StreamParser::add_claude_steps(std::string_view line, ParsedLine& parsed) {
  // A false hit costs only a second parse. A tool_use quoted inside a JSON string has its closing
  // quote escaped, so it doesn't match.
  if (line.find("\"tool_use\"") == std::string_view::npos &&
      line.find("\"tool_result\"") == std::string_view::npos) {
    return;
  }
  std::string text(line);
  text::make_utf8_lossy(text);
  const json event = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (event.is_object()) read_claude_steps(event, *tools_, parsed.steps);
}

ParsedLine StreamParser::tool_event_line(std::string_view line) {
  std::string text(line);
  text::make_utf8_lossy(text);
  const json event = json::parse(text, nullptr, /*allow_exceptions=*/false);
  const bool codex = format_ == StreamFormat::CodexJson;
  // What isn't JSON, or is no event of the expected format, is shown as text. The original line is
  // passed on, since plain_text_line does its own UTF-8 repair and holding of blank lines.
  if (event.is_discarded() || (codex ? !is_codex_event(event) : !is_gemini_event(event))) {
    return plain_text_line(line);
  }
  ParsedLine parsed;
  if (codex) {
    read_codex_event(event, *tools_, parsed);
  } else {
    read_gemini_event(event, *tools_, parsed);
  }
  return parsed;
}

ParsedLine StreamParser::parse(std::string_view line) {
  switch (format_) {
    case StreamFormat::PlainText:
      return plain_text_line(line);
    case StreamFormat::CodexJson:
    case StreamFormat::GeminiJson:
      return tool_event_line(line);
    case StreamFormat::ClaudeJson:
      break;
  }
  // A line that the fast reader turns down has not touched seen_delta yet, so the checked reader
  // starts from the same state.
  std::optional<LineFields> fields = fast_->read(line);
  ParsedLine parsed =
      fields ? interpret(*fields, seen_delta) : parse_json_line_checked(line, seen_delta);
  add_claude_steps(line, parsed);
  return parsed;
}

ParsedLine StreamParser::end_of_output() {
  ParsedLine parsed;
  // A Codex reply still held in tools_ comes out as text only here, so leaving out this call would
  // lose it. The other formats give an empty ParsedLine.
  if (format_ == StreamFormat::CodexJson) {
    if (auto reply = take_codex_reply(*tools_)) parsed.text = std::move(*reply);
  }
  return parsed;
}

}  // namespace tovanix::agent_providers
