#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovanix::state {

// The host's settings record. An empty key text counts as no key everywhere.
struct AppSettings {
  std::optional<std::string> anthropic_api_key;
  std::optional<std::string> openai_api_key;
  std::optional<std::string> google_api_key;
  std::string machine_name;
  std::string api_base_url;

  static AppSettings defaults();

  // The stored fallback key of a provider name ("claude", "codex", "gemini"),
  // matched without regard to case; nothing for any other name or an empty key.
  std::optional<std::string> fallback_key_for(std::string_view provider) const;

  bool operator==(const AppSettings&) const = default;
};

// Provider keys that a project's client supplies for one run; never stored.
struct ClientApiKeys {
  std::optional<std::string> anthropic;
  std::optional<std::string> openai;
  std::optional<std::string> google;
  std::optional<std::string> custom;

  std::optional<std::string> key_for(std::string_view provider) const;

  bool operator==(const ClientApiKeys&) const = default;
};

// The client's key when it has one for the provider, else the settings key.
std::optional<std::string> resolve_agent_api_key(std::string_view provider,
                                                 const std::optional<ClientApiKeys>& client_keys,
                                                 const AppSettings& settings);

std::string to_lower_ascii(std::string_view text);

}  // namespace tovanix::state
