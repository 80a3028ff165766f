#include "agent_providers/json_output_support.hpp"

namespace tovanix::agent_providers {

bool JsonOutputSupport::refused(ProviderKind kind) const {
  if (kind == ProviderKind::Codex) return codex_refused_.load();
  if (kind == ProviderKind::Gemini) return gemini_refused_.load();
  return false;
}

void JsonOutputSupport::mark_refused(ProviderKind kind) {
  if (kind == ProviderKind::Codex) codex_refused_.store(true);
  if (kind == ProviderKind::Gemini) gemini_refused_.store(true);
}

bool is_json_flag_refused(ProviderKind kind, std::string_view stderr_text) {
  const auto has = [&](std::string_view part) {
    return stderr_text.find(part) != std::string_view::npos;
  };
  if (kind == ProviderKind::Codex) {
    return has("unexpected argument '--json'") ||
           has("Found argument '--json' which wasn't expected");
  }
  if (kind == ProviderKind::Gemini) {
    return has("output-format") && (has("Unknown argument") || has("Invalid values"));
  }
  return false;
}

}  // namespace tovanix::agent_providers
