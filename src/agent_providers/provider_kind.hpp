#pragma once

#include <optional>
#include <string_view>

namespace tovanix::agent_providers {

// The tool family that runs an agent. Unknown names run Claude.
class ProviderKind {
 public:
  enum Value { Claude, Codex, Gemini, OpenClaw, Custom };

  constexpr ProviderKind(Value value) : value_(value) {}  // NOLINT: used like an enum

  // Lower-cases the whole name, then compares exactly; anything unknown is Claude.
  static ProviderKind from_str(std::string_view name);

  constexpr operator Value() const { return value_; }  // NOLINT: switch and compare like an enum

  // "Claude", "Codex", ... as shown in the auth-fallback event.
  std::string_view display_name() const;
  // "claude", "codex", ... as sent in the usage event.
  std::string_view lower_name() const;
  // The environment variable through which the tool takes an API key, if any.
  std::optional<std::string_view> api_key_env() const;

 private:
  Value value_;
};

enum class Capability { Readonly, Standard, Full };

// Lower-cased "readonly" or "full"; anything else (or nothing) is standard.
Capability capability_from_str(std::optional<std::string_view> text);

}  // namespace tovanix::agent_providers
