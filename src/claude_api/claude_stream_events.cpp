/*
 * Interprets the stream one payload at a time and answers each with a step for the caller to carry
 * out. Only the two token counts survive between calls; they are never reset, so each turn needs a
 * new object, fed in arrival order. Malformed payloads and unknown event types give the default
 * Skip step, so they do not end a reply.
 */
#include "claude_api/claude_stream_events.hpp"

#include <initializer_list>
#include <nlohmann/json.hpp>

#include "text/json_member.hpp"

namespace tovanix::claude_api {

using nlohmann::json;

namespace {

constexpr std::string_view kDone = "[DONE]";
constexpr std::string_view kUnknownApiError = "Unknown API error";

using text::json_member;

// The member at `path` when it is an unsigned integer.
void take_count(const json& root, std::initializer_list<std::string_view> path,
                std::uint64_t& into) {
  const json* value = json_member(root, path);
  // Anything else leaves the earlier count in place. The parser stores 25 as unsigned, but not -1
  // or 25.0.
  if (value != nullptr && value->is_number_unsigned()) into = value->get<std::uint64_t>();
}

// The result points into root and is valid only as long as root is.
const json* text_at(const json& root, std::initializer_list<std::string_view> path) {
  const json* value = json_member(root, path);
  return value != nullptr && value->is_string() ? value : nullptr;
}

}  // namespace

StreamStep ClaudeStreamEvents::handle(std::string_view payload) {
  // Tested before parsing, because this marker is not valid JSON and would be skipped.
  if (payload == kDone) return {StreamStep::Kind::Finish, {}};
  const json event = json::parse(payload, nullptr, false);
  if (event.is_discarded() || !event.is_object()) return {};
  const json* type = text_at(event, {"type"});
  if (type == nullptr) return {};
  const std::string& name = type->get_ref<const std::string&>();
  if (name == "message_start") {
    take_count(event, {"message", "usage", "input_tokens"}, input_tokens_);
    take_count(event, {"message", "usage", "output_tokens"}, output_tokens_);
  } else if (name == "message_delta") {
    // Overwrites and does not add: a start with 25 in and 1 out, then a delta with 15 out, ends as
    // 25 and 15.
    take_count(event, {"usage", "output_tokens"}, output_tokens_);
    take_count(event, {"usage", "input_tokens"}, input_tokens_);
  } else if (name == "content_block_delta") {
    const json* text = text_at(event, {"delta", "text"});
    // Deltas without a text string, such as pieces of tool input, and empty ones fall through to
    // Skip.
    if (text != nullptr && !text->get_ref<const std::string&>().empty()) {
      return {StreamStep::Kind::Text, text->get<std::string>()};
    }
  } else if (name == "message_stop") {
    return {StreamStep::Kind::Finish, {}};
  } else if (name == "error") {
    const json* message = text_at(event, {"error", "message"});
    return {StreamStep::Kind::Error,
            message != nullptr ? message->get<std::string>() : std::string(kUnknownApiError)};
  }
  return {};
}

}  // namespace tovanix::claude_api
