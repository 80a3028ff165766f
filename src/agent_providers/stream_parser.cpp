#include "agent_providers/stream_parser.hpp"

#include <nlohmann/json.hpp>

namespace tovanix::agent_providers {

namespace {

using nlohmann::json;

ParsedLine plain_line(std::string_view line) {
  ParsedLine parsed;
  if (line.find_first_not_of(" \t\n\r\f\v") != std::string_view::npos) {
    parsed.text.assign(line);
    parsed.text += '\n';
  }
  return parsed;
}

std::optional<std::uint64_t> non_negative(const json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(it->get<std::int64_t>());
  }
  return std::nullopt;
}

std::optional<Usage> read_usage(const json& event) {
  const auto usage_it = event.find("usage");
  if (usage_it == event.end()) return std::nullopt;
  const json& usage = *usage_it;
  std::optional<std::uint64_t> input, output;
  if (usage.is_object()) {
    input = non_negative(usage, "input_tokens");
    output = non_negative(usage, "output_tokens");
  }
  if (!input && !output) return std::nullopt;

  Usage result;
  if (input) {
    result.input_tokens = *input + non_negative(usage, "cache_creation_input_tokens").value_or(0) +
                          non_negative(usage, "cache_read_input_tokens").value_or(0);
  }
  result.output_tokens = output.value_or(0);
  if (const auto cost = event.find("total_cost_usd"); cost != event.end() && cost->is_number()) {
    result.cost_usd = cost->get<double>();
  }
  if (const auto model = event.find("model"); model != event.end() && model->is_string()) {
    result.model = model->get<std::string>();
  } else if (const auto per_model = event.find("modelUsage");
             per_model != event.end() && per_model->is_object() && !per_model->empty()) {
    // Object keys are kept sorted by byte, so the first key is the smallest.
    result.model = per_model->begin().key();
  }
  return result;
}

const json* find_delta(const json& event) {
  if (const auto inner = event.find("event"); inner != event.end() && inner->is_object()) {
    if (const auto delta = inner->find("delta"); delta != inner->end()) return &*delta;
  }
  if (const auto delta = event.find("delta"); delta != event.end()) return &*delta;
  return nullptr;
}

const json* find_content(const json& event) {
  if (const auto content = event.find("content"); content != event.end()) return &*content;
  if (const auto message = event.find("message"); message != event.end() && message->is_object()) {
    if (const auto content = message->find("content"); content != message->end()) return &*content;
  }
  return nullptr;
}

std::optional<std::string> text_member(const json& event, const char* key) {
  const auto it = event.find(key);
  if (it == event.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

void read_error_report(const json& event, ParsedLine& parsed) {
  if (const auto flag = event.find("is_api_error_message"); flag != event.end() && *flag == true) {
    parsed.api_error_message = true;
    parsed.error_code = text_member(event, "error");
  }
  const auto type = event.find("type");
  const auto is_error = event.find("is_error");
  if (type != event.end() && *type == "result" && is_error != event.end() && *is_error == true) {
    parsed.error_result = text_member(event, "result").value_or("");
    if (auto code = text_member(event, "api_error")) parsed.error_code = std::move(code);
  }
}

}  // namespace

ParsedLine StreamParser::parse(std::string_view line) {
  if (plain_text) return plain_line(line);
  json event = json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (event.is_discarded()) return plain_line(line);
  ParsedLine parsed;
  if (!event.is_object()) return parsed;

  if (const auto id = event.find("session_id"); id != event.end() && id->is_string()) {
    parsed.session_id = id->get<std::string>();
  }
  parsed.usage = read_usage(event);
  read_error_report(event, parsed);

  const json* delta = find_delta(event);
  if (delta && delta->is_object()) {
    if (const auto text = delta->find("text"); text != delta->end() && text->is_string()) {
      parsed.text = text->get<std::string>();
      seen_delta = true;
      return parsed;
    }
  }
  if (const auto type = event.find("type"); type != event.end() && *type == "stream_event") {
    return parsed;
  }
  const json* content = find_content(event);
  if (!content || !content->is_array()) return parsed;
  for (const json& element : *content) {
    if (!element.is_object()) continue;
    const auto type = element.find("type");
    const auto text = element.find("text");
    if (type != element.end() && *type == "text" && text != element.end() && text->is_string()) {
      parsed.text += text->get_ref<const std::string&>();
    }
  }
  // The deltas already streamed this message's text.
  if (seen_delta) parsed.text.clear();
  return parsed;
}

}  // namespace tovanix::agent_providers
