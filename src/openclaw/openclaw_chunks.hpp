#pragma once

#include <string>
#include <string_view>

namespace tovanix::openclaw {

// What one "data: " payload of the gateway's chat completion stream asks of the run.
struct GatewayStep {
  enum class Kind { Skip, Text, Finish };
  Kind kind = Kind::Skip;
  std::string text;

  bool operator==(const GatewayStep&) const = default;
};

// "[DONE]" finishes; the first choice's non-empty `delta.content` is reply text; anything
// else (roles, finish reasons, usage, text that is not JSON) is skipped.
GatewayStep gateway_step(std::string_view payload);

}  // namespace tovanix::openclaw
