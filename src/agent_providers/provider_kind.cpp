/*
 * Maps provider and capability names from settings to enum values, and provider values back to the
 * names and key variables the rest of the program uses. Parsing does not fail: unknown text falls
 * back to a default.
 */
#include "agent_providers/provider_kind.hpp"

#include "state/app_settings.hpp"

namespace tovanix::agent_providers {

ProviderKind ProviderKind::from_str(std::string_view name) {
  // Only case is forgiven: "CODEX" gives Codex, while "codex " with a trailing blank falls through
  // to Claude.
  const std::string lowered = state::to_lower_ascii(name);
  if (lowered == "codex") return Codex;
  if (lowered == "gemini") return Gemini;
  if (lowered == "openclaw") return OpenClaw;
  if (lowered == "custom") return Custom;
  return Claude;
}

std::string_view ProviderKind::display_name() const {
  switch (value_) {
    case Claude:
      return "Claude";
    case Codex:
      return "Codex";
    case Gemini:
      return "Gemini";
    case OpenClaw:
      return "OpenClaw";
    case Custom:
      return "Custom";
  }
  return "Claude";
}

std::string_view ProviderKind::lower_name() const {
  switch (value_) {
    case Claude:
      return "claude";
    case Codex:
      return "codex";
    case Gemini:
      return "gemini";
    case OpenClaw:
      return "openclaw";
    case Custom:
      return "custom";
  }
  return "claude";
}

std::optional<std::string_view> ProviderKind::api_key_env() const {
  switch (value_) {
    case Claude:
      return "ANTHROPIC_API_KEY";
    case Codex:
      return "OPENAI_API_KEY";
    case Gemini:
      return "GEMINI_API_KEY";
    // These two have no key variable, so callers must handle an empty result.
    case OpenClaw:
    case Custom:
      break;
  }
  return std::nullopt;
}

Capability capability_from_str(std::optional<std::string_view> text) {
  // A missing value is read as "standard". Unrecognised text ends there too, so full access needs
  // the exact word.
  const std::string lowered = state::to_lower_ascii(text.value_or("standard"));
  if (lowered == "readonly") return Capability::Readonly;
  if (lowered == "full") return Capability::Full;
  return Capability::Standard;
}

}  // namespace tovanix::agent_providers
