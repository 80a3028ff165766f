/*
 * Maps one stream payload to a step by walking choices, first entry, delta and content, and gives
 * up with a skip at the first part that is absent or of another type.
 */
#include "openclaw/openclaw_chunks.hpp"

#include <nlohmann/json.hpp>

namespace tovanix::openclaw {

using nlohmann::json;

namespace {
constexpr std::string_view kDone = "[DONE]";
}

GatewayStep gateway_step(std::string_view payload) {
  if (payload == kDone) return {GatewayStep::Kind::Finish, {}};
  // Parsing without exceptions yields a discarded value for bad JSON, which the object test below
  // turns into a skip.
  const json chunk = json::parse(payload, nullptr, false);
  if (!chunk.is_object()) return {};
  const auto choices = chunk.find("choices");
  if (choices == chunk.end() || !choices->is_array() || choices->empty()) return {};
  const json& first = choices->front();
  if (!first.is_object()) return {};
  const auto delta = first.find("delta");
  if (delta == first.end() || !delta->is_object()) return {};
  const auto content = delta->find("content");
  if (content == delta->end() || !content->is_string() ||
      content->get_ref<const std::string&>().empty()) {
    return {};
  }
  return {GatewayStep::Kind::Text, content->get<std::string>()};
}

}  // namespace tovanix::openclaw
