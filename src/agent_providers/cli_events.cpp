/*
 * Reads parsed JSON events of Claude, Codex and Gemini into reply text, usage, session ids,
 * failures and steps. The readers branch on an event's "type" and keep what must outlast it in
 * ToolEventState: open steps, Codex's last message, Gemini's model and whether its line is still
 * open. Events must therefore arrive in order, with a separate state for each run. Codex's reply
 * is held back until its turn completes, while Gemini's text goes out as it comes. Members that
 * are missing or of the wrong type are read as absent.
 */
#include "agent_providers/cli_events.hpp"

#include <cstdint>
#include <string_view>
#include <utility>

#include "agent_providers/step_labels.hpp"

namespace tovanix::agent_providers {

namespace {

using nlohmann::json;

// Accepts any JSON value and gives nothing for one that is no object, so callers can ask without
// checking first.
std::optional<std::string> string_at(const json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The pointer refers into `object` and lasts no longer than it. A member set to null gives a
// pointer to a null value, not nullptr.
const json* member(const json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::uint64_t> count_at(const json& object, std::string_view key) {
  const json* value = member(object, key);
  if (value == nullptr) return std::nullopt;
  // Unsigned is asked first because is_number_integer holds for unsigned values too, and one
  // beyond the int64 range would come out negative when read as int64. Negative numbers and
  // fractions give nothing.
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value->get<std::int64_t>());
  }
  return std::nullopt;
}

// Token counts of a turn; none when neither count is given or both are 0 (a turn that
// never reached the model).
std::optional<Usage> usage_of(const json& counts, std::optional<std::string> model) {
  const auto input = count_at(counts, "input_tokens");
  const auto output = count_at(counts, "output_tokens");
  if (input.value_or(0) == 0 && output.value_or(0) == 0) return std::nullopt;
  Usage usage;
  usage.input_tokens = input.value_or(0);
  usage.output_tokens = output.value_or(0);
  usage.model = std::move(model);
  return usage;
}

// A reply as the plain output printed it: with its final line feed.
std::string as_printed(std::string message) {
  // "Done" becomes "Done\n", and "Done\n" stays as it is. An empty message stays empty, which
  // take_codex_reply treats as no reply.
  if (!message.empty() && !message.ends_with('\n')) message += '\n';
  return message;
}

// A failed or declined status decides at once. Otherwise a whole-number exit code other than 0
// means failure, so a "completed" item with exit code 2 has failed, while an item without an exit
// code has succeeded.
bool codex_item_succeeded(const json& item) {
  const std::string status = string_at(item, "status").value_or("");
  if (status == "failed" || status == "declined") return false;
  const json* exit_code = member(item, "exit_code");
  return exit_code == nullptr || !exit_code->is_number_integer() ||
         exit_code->get<std::int64_t>() == 0;
}

void read_codex_item(std::string_view type, const json& item, ToolEventState& state,
                     ParsedLine& out) {
  if (string_at(item, "type") == "agent_message") {
    if (type == "item.completed") {
      // Each finished message replaces the one before it, so the turn's reply is its last message.
      if (auto text = string_at(item, "text")) state.codex_last_message = std::move(*text);
    }
    return;
  }
  // An update neither begins nor ends a step.
  if (type == "item.updated") return;
  auto described = describe_codex_item(item, state.labels);
  if (!described) return;
  const std::string id = string_at(item, "id").value_or("");
  if (type == "item.started") {
    if (auto step = state.steps.start(id, std::move(*described))) out.steps.push_back(*step);
    return;
  }
  // Of the three types read_codex_event passes in, just item.completed gets this far. Unlike a
  // start, it puts out a step in every case, labelled from the completed item.
  out.steps.push_back(
      state.steps.finish_or_complete(id, std::move(*described), codex_item_succeeded(item)));
}

// Codex before its item events wrote {"id": ..., "msg": {"type": ...}}; of those only
// its messages and the end of the turn make the reply.
void read_codex_message_event(const json& msg, ToolEventState& state, ParsedLine& out) {
  const std::string type = string_at(msg, "type").value_or("");
  if (type == "agent_message") {
    if (auto text = string_at(msg, "message")) state.codex_last_message = std::move(*text);
  } else if (type == "task_complete") {
    // A last message given here replaces the one kept from earlier events; if it is missing or
    // null, the kept one is the reply.
    if (auto last = string_at(msg, "last_agent_message"))
      state.codex_last_message = std::move(*last);
    if (auto reply = take_codex_reply(state)) out.text = std::move(*reply);
  }
}

// Gemini's plain output ends the reply's line before a tool runs and when the turn ends.
void end_gemini_line(ToolEventState& state, ParsedLine& out) {
  // Does nothing when the line is already closed, so text ending in a line feed gets no blank line
  // after it: "Hi" is followed by "\n", "Hi\n" by nothing.
  if (!state.gemini_line_open) return;
  out.text += '\n';
  state.gemini_line_open = false;
}

// The model of a Gemini turn: of the models it used (a small one routes the request),
// the one that took the most tokens.
std::optional<std::string> gemini_model(const json& stats, const ToolEventState& state) {
  // With totals of 50 for one model and 900 for another, the second is named. On equal totals the
  // smaller name wins, and the first model seen is taken even with a total of 0. If the stats list
  // no models, the one from the init event is used.
  const json* models = member(stats, "models");
  std::optional<std::string> best;
  std::uint64_t most = 0;
  if (models != nullptr && models->is_object()) {
    for (const auto& [name, counts] : models->items()) {
      const std::uint64_t total = count_at(counts, "total_tokens").value_or(0);
      if (!best || total > most || (total == most && name < *best)) {
        best = name;
        most = total;
      }
    }
  }
  return best ? best : state.gemini_model;
}

}  // namespace

// Accepts both forms read_codex_event knows: a string "type" at the top, or an object under "msg".
bool is_codex_event(const json& value) {
  return string_at(value, "type").has_value() ||
         (member(value, "msg") != nullptr && member(value, "msg")->is_object());
}

bool is_gemini_event(const json& value) {
  return string_at(value, "type").has_value();
}

// Empties the kept message as it hands it over, so the same reply cannot go out twice; a second
// call gives nothing until another message arrives.
std::optional<std::string> take_codex_reply(ToolEventState& state) {
  if (!state.codex_last_message) return std::nullopt;
  std::string reply = as_printed(std::exchange(state.codex_last_message, std::nullopt).value());
  if (reply.empty()) return std::nullopt;
  return reply;
}

// Appends to `steps` and touches neither text nor usage. A call and its result come in different
// messages, joined by the block's "id" and the result's "tool_use_id", so state.steps has to be
// the same for both.
void read_claude_steps(const json& event, ToolEventState& state, std::vector<AgentStep>& steps) {
  const std::string type = string_at(event, "type").value_or("");
  if (type != "assistant" && type != "user") return;
  const json* message = member(event, "message");
  const json* content = message != nullptr ? member(*message, "content") : nullptr;
  if (content == nullptr || !content->is_array()) return;
  for (const json& block : *content) {
    const std::string block_type = string_at(block, "type").value_or("");
    if (type == "assistant" && block_type == "tool_use") {
      const json* input = member(block, "input");
      auto described = describe_tool_use(string_at(block, "name").value_or(""),
                                         input != nullptr ? *input : json(), state.labels);
      if (auto step =
              state.steps.start(string_at(block, "id").value_or(""), std::move(described))) {
        steps.push_back(std::move(*step));
      }
    } else if (type == "user" && block_type == "tool_result") {
      const json* is_error = member(block, "is_error");
      // Only a literal true marks a failure; a result without the flag has succeeded.
      const bool failed = is_error != nullptr && *is_error == true;
      if (auto step = state.steps.finish(string_at(block, "tool_use_id").value_or(""), !failed)) {
        steps.push_back(std::move(*step));
      }
    }
  }
}

void read_codex_event(const json& event, ToolEventState& state, ParsedLine& out) {
  const std::string type = string_at(event, "type").value_or("");
  if (type == "thread.started") {
    out.session_id = string_at(event, "thread_id");
  } else if (type == "item.started" || type == "item.updated" || type == "item.completed") {
    if (const json* item = member(event, "item"); item != nullptr && item->is_object()) {
      read_codex_item(type, *item, state, out);
    }
  } else if (type == "turn.completed") {
    // No model is passed on, so the usage names none. The counts are read whether or not a reply
    // was kept.
    if (const json* usage = member(event, "usage")) out.usage = usage_of(*usage, std::nullopt);
    if (auto reply = take_codex_reply(state)) out.text = std::move(*reply);
  } else if (type == "turn.failed") {
    // A failed turn puts out no text; a message kept so far stays in the state. Without an error
    // message, error_result is an empty string.
    const json* error = member(event, "error");
    out.error_result = error != nullptr ? string_at(*error, "message").value_or("") : "";
  } else if (const json* msg = member(event, "msg"); msg != nullptr && msg->is_object()) {
    read_codex_message_event(*msg, state, out);
  }
}

void read_gemini_event(const json& event, ToolEventState& state, ParsedLine& out) {
  const std::string type = string_at(event, "type").value_or("");
  if (type == "init") {
    out.session_id = string_at(event, "session_id");
    // "auto" names the router, not a model.
    if (auto model = string_at(event, "model"); model && *model != "auto") {
      state.gemini_model = std::move(model);
    }
  } else if (type == "message") {
    if (string_at(event, "role") != "assistant") return;
    if (auto content = string_at(event, "content"); content && !content->empty()) {
      // Must come before the move on the next line, which leaves `content` without its text.
      state.gemini_line_open = !content->ends_with('\n');
      out.text = std::move(*content);
    }
  } else if (type == "tool_use") {
    // The line is closed before the step starts, so that reply text after the tool begins on a
    // line of its own.
    end_gemini_line(state, out);
    const json* parameters = member(event, "parameters");
    auto described = describe_tool_use(string_at(event, "tool_name").value_or(""),
                                       parameters != nullptr ? *parameters : json(), state.labels);
    if (auto step =
            state.steps.start(string_at(event, "tool_id").value_or(""), std::move(described))) {
      out.steps.push_back(std::move(*step));
    }
  } else if (type == "tool_result") {
    // The reverse of Claude's flag: success has to be stated, and a missing or other status ends
    // the step as failed.
    const bool ok = string_at(event, "status") == "success";
    if (auto step = state.steps.finish(string_at(event, "tool_id").value_or(""), ok)) {
      out.steps.push_back(std::move(*step));
    }
  } else if (type == "result") {
    end_gemini_line(state, out);
    if (const json* stats = member(event, "stats")) {
      out.usage = usage_of(*stats, gemini_model(*stats, state));
    }
    // Checked after the usage, so a failed turn still reports the tokens it took.
    if (string_at(event, "status") == "error") {
      const json* error = member(event, "error");
      out.error_result = error != nullptr ? string_at(*error, "message").value_or("") : "";
    }
  }
}

}  // namespace tovanix::agent_providers
