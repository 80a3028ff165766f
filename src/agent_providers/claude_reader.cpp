/*
 * Turns an output line into a ParsedLine by two routes that meet in interpret. ClaudeReader::read
 * tries the fast reader first and falls back on nlohmann-json; a line naming a tool block goes
 * straight to nlohmann-json, because read_steps needs the whole tree. Either route may serve a
 * given line, so checked_fields has to follow the same rules as the fast reader. Two things
 * outlast a line: the caller's seen_delta, and steps_, which ties a tool's result to the call that
 * began it. Lines must therefore be read in the order they came.
 */
#include "agent_providers/claude_reader.hpp"

#include <nlohmann/json.hpp>
#include <utility>

#include "agent_providers/claude_fast_reader.hpp"
#include "agent_providers/steps/step_labels.hpp"
#include "text/json_member.hpp"
#include "text/utf8.hpp"

namespace tovanix::agent_providers {

namespace {

using nlohmann::json;
using text::json_count_member;
using text::json_member;
using text::json_string_member;

// Gives nothing unless "usage" is an object with an input or an output count; a cost or cache
// counts alone are not enough. It moves the model out of `fields`, so it can be called once per
// line.
std::optional<Usage> usage_of(ClaudeLineFields& fields) {
  if (!fields.usage || !fields.usage->is_object) return std::nullopt;
  const ClaudeUsageFields& usage = *fields.usage;
  if (!usage.input && !usage.output) return std::nullopt;
  Usage result;
  if (usage.input) {
    // Cached tokens are part of the input total: 10 input, 200 created and 3000 read give 3210.
    result.input_tokens =
        *usage.input + usage.cache_creation.value_or(0) + usage.cache_read.value_or(0);
  }
  result.output_tokens = usage.output.value_or(0);
  result.cost_usd = fields.cost;
  // Object keys count in byte order, so the smallest key names the model.
  result.model = fields.model ? std::move(fields.model) : std::move(fields.first_model_usage_key);
  return result;
}

// Empties `fields` as it goes. Session id, usage and failure come first because each return below
// leaves with them already set. A whole message does not set seen_delta, so in a run without
// deltas several whole messages each pass their text on.
ParsedLine interpret(ClaudeLineFields& fields, bool& seen_delta) {
  ParsedLine parsed;
  parsed.session_id = std::move(fields.session_id);
  parsed.usage = usage_of(fields);
  if (fields.api_error_flag) {
    parsed.api_error_message = true;
    parsed.error_code = fields.error;
  }
  // A failed result without text still sets error_result, to an empty string. A code in api_error
  // replaces the one taken from "error" above.
  if (fields.type == "result" && fields.is_error) {
    parsed.error_result = fields.result.value_or("");
    if (fields.api_error) parsed.error_code = std::move(fields.api_error);
  }

  // The choice goes by presence, not by content: an event delta without text hides a top-level
  // delta, and the line then goes on to the checks below.
  ClaudeDelta* delta = fields.event_delta ? &*fields.event_delta
                       : fields.delta     ? &*fields.delta
                                          : nullptr;
  // An empty text counts as a delta too and sets seen_delta.
  if (delta && delta->is_object && delta->text) {
    parsed.text = std::move(*delta->text);
    seen_delta = true;
    return parsed;
  }
  if (fields.type == "stream_event") return parsed;
  // Top-level content wins over the message's even when it is no array, and the line then has no
  // text.
  ClaudeContent* content = fields.content           ? &*fields.content
                           : fields.message_content ? &*fields.message_content
                                                    : nullptr;
  if (!content || !content->is_array) return parsed;
  // The deltas already streamed this message's text.
  if (!seen_delta) parsed.text = std::move(content->text);
  return parsed;
}

// nlohmann-json compares equal to true just for a boolean, so 1 and "true" give false, as in the
// fast reader's read_true.
bool checked_true(const json& object, std::string_view key) {
  const json* value = json_member(object, {key});
  return value != nullptr && *value == true;
}

// A value that is no object gives a delta with is_object false, matching read_delta.
ClaudeDelta checked_delta(const json& value) {
  if (!value.is_object()) return {};
  return ClaudeDelta{true, json_string_member(value, {"text"})};
}

// Follows read_content: elements that are no objects, have another type or lack a string "text"
// are passed over, and the remaining texts are joined without a separator.
ClaudeContent checked_content(const json& value) {
  if (!value.is_array()) return {};
  ClaudeContent content{.is_array = true, .text = {}};
  for (const json& element : value) {
    if (!element.is_object()) continue;
    const auto text = element.find("text");
    if (json_string_member(element, {"type"}) == "text" && text != element.end() &&
        text->is_string()) {
      content.text += text->get_ref<const std::string&>();
    }
  }
  return content;
}

ClaudeLineFields checked_fields(const json& event) {
  ClaudeLineFields fields;
  fields.session_id = json_string_member(event, {"session_id"});
  fields.type = json_string_member(event, {"type"});
  fields.model = json_string_member(event, {"model"});
  fields.error = json_string_member(event, {"error"});
  fields.result = json_string_member(event, {"result"});
  fields.api_error = json_string_member(event, {"api_error"});
  fields.api_error_flag = checked_true(event, "is_api_error_message");
  fields.is_error = checked_true(event, "is_error");
  if (const auto usage = event.find("usage"); usage != event.end()) {
    // Set before the shape is checked, so a "usage" that is no object counts as present but
    // unusable, as in read_usage.
    fields.usage.emplace();
    if (usage->is_object()) {
      fields.usage->is_object = true;
      fields.usage->input = json_count_member(*usage, {"input_tokens"});
      fields.usage->output = json_count_member(*usage, {"output_tokens"});
      fields.usage->cache_creation = json_count_member(*usage, {"cache_creation_input_tokens"});
      fields.usage->cache_read = json_count_member(*usage, {"cache_read_input_tokens"});
    }
  }
  if (const auto cost = event.find("total_cost_usd"); cost != event.end() && cost->is_number()) {
    fields.cost = cost->get<double>();
  }
  // nlohmann-json keeps object members sorted by key, so the first is the smallest, the same one
  // read_smallest_key finds. An empty object has no first member to ask for its key.
  if (const auto per_model = event.find("modelUsage");
      per_model != event.end() && per_model->is_object() && !per_model->empty()) {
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

// tool_use blocks of assistant messages start steps; tool_result blocks of the user
// messages that carry the tools' output end them.
void read_steps(const json& event, const LabelContext& labels, StepTracker& steps,
                std::vector<AgentStep>& out) {
  const std::string type = json_string_member(event, {"type"}).value_or("");
  if (type != "assistant" && type != "user") return;
  const json* content = json_member(event, {"message", "content"});
  if (content == nullptr || !content->is_array()) return;
  for (const json& block : *content) {
    const std::string block_type = json_string_member(block, {"type"}).value_or("");
    if (type == "assistant" && block_type == "tool_use") {
      // A call without input is described from a null value, so it can still start a step.
      const json* input = json_member(block, {"input"});
      auto described = describe_tool_use(json_string_member(block, {"name"}).value_or(""),
                                         input != nullptr ? *input : json(), labels);
      if (auto step =
              steps.start(json_string_member(block, {"id"}).value_or(""), std::move(described))) {
        out.push_back(std::move(*step));
      }
    } else if (type == "user" && block_type == "tool_result") {
      const json* is_error = json_member(block, {"is_error"});
      // A result counts as failed just when is_error is a literal true; a missing flag means
      // success.
      const bool failed = is_error != nullptr && *is_error == true;
      if (auto step =
              steps.finish(json_string_member(block, {"tool_use_id"}).value_or(""), !failed)) {
        out.push_back(std::move(*step));
      }
    }
  }
}

// Tool calls are rare beside text deltas, and only a line that names a tool block can
// hold one.
bool names_tool_block(std::string_view line) {
  // The quotes belong to the search. Reply text that quotes the word has a backslash before its
  // closing quote inside the JSON string, so it does not match. A needless match costs the slower
  // parse but does not change the outcome.
  return line.find("\"tool_use\"") != std::string_view::npos ||
         line.find("\"tool_result\"") != std::string_view::npos;
}

// The line as nlohmann-json reads it: a line that is no JSON is plain reply text, a
// value that is no object says nothing.
struct CheckedLine {
  json event;
  ParsedLine parsed;
};

CheckedLine read_checked_event(std::string_view line, bool& seen_delta) {
  std::string text(line);
  // nlohmann-json refuses invalid UTF-8, so the copy is repaired before parsing. The same copy
  // becomes the reply text when the line is no JSON.
  text::make_utf8_lossy(text);
  // With exceptions off, a failed parse comes back as a discarded value, which is checked for
  // before anything else.
  CheckedLine checked{json::parse(text, nullptr, /*allow_exceptions=*/false), {}};
  if (checked.event.is_discarded()) {
    checked.parsed = plain_line(text);
  } else if (checked.event.is_object()) {
    ClaudeLineFields fields = checked_fields(checked.event);
    checked.parsed = interpret(fields, seen_delta);
  }
  return checked;
}

}  // namespace

ClaudeReader::ClaudeReader(LabelContext labels, std::string step_prefix)
    : labels_(std::move(labels)),
      steps_(std::move(step_prefix)),
      fast_(std::make_unique<ClaudeFastReader>()) {}
// Defined here, where ClaudeFastReader is a complete type, as unique_ptr needs for deleting it.
ClaudeReader::~ClaudeReader() = default;

ParsedLine ClaudeReader::read_checked(std::string_view line, bool& seen_delta) {
  return read_checked_event(line, seen_delta).parsed;
}

ParsedLine ClaudeReader::read(std::string_view line, bool& seen_delta) {
  if (!names_tool_block(line)) {
    // A refusal leaves seen_delta untouched, since interpret runs after the fast reader has
    // succeeded; the fallback starts from the same state.
    if (std::optional<ClaudeLineFields> fields = fast_->read(line)) {
      return interpret(*fields, seen_delta);
    }
    return read_checked(line, seen_delta);
  }
  CheckedLine checked = read_checked_event(line, seen_delta);
  if (checked.event.is_object()) read_steps(checked.event, labels_, steps_, checked.parsed.steps);
  // `parsed` is a member of a local object, so without the move it would be copied.
  return std::move(checked.parsed);
}

}  // namespace tovanix::agent_providers
