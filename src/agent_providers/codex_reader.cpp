#include "agent_providers/codex_reader.hpp"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <utility>

#include "agent_providers/steps/step_labels.hpp"
#include "text/json_member.hpp"
#include "text/utf8.hpp"

namespace tovanix::agent_providers {

namespace {

using nlohmann::json;
using text::json_member;
using text::json_string_member;

// An event line has a string "type", or (before the item events) a "msg" object.
bool is_codex_event(const json& value) {
  const json* msg = json_member(value, {"msg"});
  return json_string_member(value, {"type"}).has_value() || (msg != nullptr && msg->is_object());
}

// A reply as the plain output printed it: with its final line feed.
std::string as_printed(std::string message) {
  if (!message.empty() && !message.ends_with('\n')) message += '\n';
  return message;
}

bool item_succeeded(const json& item) {
  const std::string status = json_string_member(item, {"status"}).value_or("");
  if (status == "failed" || status == "declined") return false;
  const json* exit_code = json_member(item, {"exit_code"});
  return exit_code == nullptr || !exit_code->is_number_integer() ||
         exit_code->get<std::int64_t>() == 0;
}

}  // namespace

CodexReader::CodexReader(LabelContext labels, std::string step_prefix)
    : labels_(std::move(labels)), steps_(std::move(step_prefix)) {}

std::optional<std::string> CodexReader::take_reply() {
  if (!last_message_) return std::nullopt;
  std::string reply = as_printed(std::exchange(last_message_, std::nullopt).value());
  if (reply.empty()) return std::nullopt;
  return reply;
}

ParsedLine CodexReader::end_of_output() {
  ParsedLine parsed;
  if (auto reply = take_reply()) parsed.text = std::move(*reply);
  return parsed;
}

void CodexReader::read_item(std::string_view type, const json& item, ParsedLine& out) {
  if (json_string_member(item, {"type"}) == "agent_message") {
    if (type == "item.completed") {
      if (auto text = json_string_member(item, {"text"})) last_message_ = std::move(*text);
    }
    return;
  }
  if (type == "item.updated") return;
  auto described = describe_codex_item(item, labels_);
  if (!described) return;
  const std::string id = json_string_member(item, {"id"}).value_or("");
  if (type == "item.started") {
    if (auto step = steps_.start(id, std::move(*described))) out.steps.push_back(*step);
    return;
  }
  out.steps.push_back(steps_.finish_or_complete(id, std::move(*described), item_succeeded(item)));
}

// Of the {"msg": ...} events only the messages and the end of the turn make the reply.
void CodexReader::read_message_event(const json& msg, ParsedLine& out) {
  const std::string type = json_string_member(msg, {"type"}).value_or("");
  if (type == "agent_message") {
    if (auto text = json_string_member(msg, {"message"})) last_message_ = std::move(*text);
  } else if (type == "task_complete") {
    if (auto last = json_string_member(msg, {"last_agent_message"})) {
      last_message_ = std::move(*last);
    }
    if (auto reply = take_reply()) out.text = std::move(*reply);
  }
}

std::optional<ParsedLine> CodexReader::read(std::string_view line) {
  std::string text(line);
  text::make_utf8_lossy(text);
  const json event = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (event.is_discarded() || !is_codex_event(event)) return std::nullopt;
  ParsedLine out;
  const std::string type = json_string_member(event, {"type"}).value_or("");
  if (type == "thread.started") {
    out.session_id = json_string_member(event, {"thread_id"});
  } else if (type == "item.started" || type == "item.updated" || type == "item.completed") {
    if (const json* item = json_member(event, {"item"}); item != nullptr && item->is_object()) {
      read_item(type, *item, out);
    }
  } else if (type == "turn.completed") {
    if (const json* usage = json_member(event, {"usage"})) {
      out.usage = turn_usage(*usage, std::nullopt);
    }
    if (auto reply = take_reply()) out.text = std::move(*reply);
  } else if (type == "turn.failed") {
    out.error_result = json_string_member(event, {"error", "message"}).value_or("");
  } else if (const json* msg = json_member(event, {"msg"}); msg != nullptr && msg->is_object()) {
    read_message_event(*msg, out);
  }
  return out;
}

}  // namespace tovanix::agent_providers
