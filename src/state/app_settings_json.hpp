#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "state/app_settings.hpp"

namespace tovanix::state {

// The JSON form of AppSettings: all five keys in the record's order, an absent key as null.
nlohmann::ordered_json to_json(const AppSettings& settings);

// Reads the JSON form into `out`: the three key fields may be missing or null,
// `machineName` and `apiBaseUrl` must be texts, unknown keys are ignored. Nothing on
// success, else what is wrong with the value.
std::optional<std::string> read_app_settings(const nlohmann::json& value, AppSettings& out);

}  // namespace tovanix::state
