/*
 * Converts the settings record to JSON and back under the same five key names. The read helpers
 * return a problem text, or nullopt for success, so read_app_settings can stop at the first
 * problem. Writing keeps unset keys visible as null, which reading accepts as unset again.
 */
#include "state/app_settings_json.hpp"

#include <fmt/format.h>

namespace tovanix::state {

namespace {

using nlohmann::json;

constexpr const char* kAnthropic = "anthropicApiKey";
constexpr const char* kOpenai = "openaiApiKey";
constexpr const char* kGoogle = "googleApiKey";
constexpr const char* kMachineName = "machineName";
constexpr const char* kApiBaseUrl = "apiBaseUrl";

// Names the type that was found; with the field added by the callers, a number gives "field
// machineName: expected a string, found number".
std::string expected_text(const json& value) {
  return fmt::format("expected a string, found {}", value.type_name());
}

std::optional<std::string> read_optional_text(const json& object, const char* key,
                                              std::optional<std::string>& out) {
  // Cleared first, so a missing or null field leaves no earlier value behind.
  out.reset();
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) return fmt::format("field {}: {}", key, expected_text(*it));
  out = it->get<std::string>();
  return std::nullopt;
}

std::optional<std::string> read_required_text(const json& object, const char* key,
                                              std::string& out) {
  const auto it = object.find(key);
  // A null field is present, so it gets past this and fails the string test below.
  if (it == object.end()) return fmt::format("missing field {}", key);
  if (!it->is_string()) return fmt::format("field {}: {}", key, expected_text(*it));
  out = it->get<std::string>();
  return std::nullopt;
}

nlohmann::ordered_json optional_text(const std::optional<std::string>& value) {
  // Only an unset value becomes null; an empty text stays "".
  if (!value) return nullptr;
  return *value;
}

}  // namespace

nlohmann::ordered_json to_json(const AppSettings& settings) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out[kAnthropic] = optional_text(settings.anthropic_api_key);
  out[kOpenai] = optional_text(settings.openai_api_key);
  out[kGoogle] = optional_text(settings.google_api_key);
  out[kMachineName] = settings.machine_name;
  out[kApiBaseUrl] = settings.api_base_url;
  return out;
}

std::optional<std::string> read_app_settings(const json& value, AppSettings& out) {
  if (!value.is_object()) return fmt::format("expected an object, found {}", value.type_name());
  // Fields go into a local record that is moved to out only at the end, so a failure leaves the
  // caller's settings unchanged.
  AppSettings read;
  if (auto p = read_optional_text(value, kAnthropic, read.anthropic_api_key)) return p;
  if (auto p = read_optional_text(value, kOpenai, read.openai_api_key)) return p;
  if (auto p = read_optional_text(value, kGoogle, read.google_api_key)) return p;
  if (auto p = read_required_text(value, kMachineName, read.machine_name)) return p;
  if (auto p = read_required_text(value, kApiBaseUrl, read.api_base_url)) return p;
  out = std::move(read);
  return std::nullopt;
}

}  // namespace tovanix::state
