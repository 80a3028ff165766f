/*
 * Picks the API key for an agent run from the client's keys or the stored settings. Both lookups
 * lower-case the provider name and pass the chosen field through non_empty, so an empty client key
 * leads on to the settings instead of being used.
 */
#include "state/app_settings.hpp"

#include <algorithm>

namespace tovanix::state {

namespace {
std::optional<std::string> non_empty(const std::optional<std::string>& key) {
  if (key && !key->empty()) return key;
  return std::nullopt;
}
}  // namespace

std::string to_lower_ascii(std::string_view text) {
  std::string lowered(text);
  // Works on bytes without the locale, so those outside A to Z, including UTF-8 sequences, pass
  // unchanged.
  std::ranges::transform(lowered, lowered.begin(), [](unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
  });
  return lowered;
}

AppSettings AppSettings::defaults() {
  // The keys stay unset and the machine name empty.
  AppSettings settings;
  settings.api_base_url = TOVANIX_DEFAULT_API_URL;
  return settings;
}

std::optional<std::string> AppSettings::fallback_key_for(std::string_view provider) const {
  const std::string name = to_lower_ascii(provider);
  if (name == "claude") return non_empty(anthropic_api_key);
  if (name == "codex") return non_empty(openai_api_key);
  if (name == "gemini") return non_empty(google_api_key);
  return std::nullopt;
}

std::optional<std::string> ClientApiKeys::key_for(std::string_view provider) const {
  const std::string name = to_lower_ascii(provider);
  if (name == "claude") return non_empty(anthropic);
  if (name == "codex") return non_empty(openai);
  if (name == "gemini") return non_empty(google);
  // Only client keys know this name; the settings have no fallback for it.
  if (name == "custom") return non_empty(custom);
  return std::nullopt;
}

std::optional<std::string> resolve_agent_api_key(std::string_view provider,
                                                 const std::optional<ClientApiKeys>& client_keys,
                                                 const AppSettings& settings) {
  if (client_keys) {
    // A client key of "" for codex yields nothing here, so the settings' OpenAI key is tried.
    if (auto key = client_keys->key_for(provider)) return key;
  }
  return settings.fallback_key_for(provider);
}

}  // namespace tovanix::state
