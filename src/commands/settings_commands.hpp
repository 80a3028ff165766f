#pragma once

#include <string_view>

#include "commands/host_context.hpp"
#include "error/tovanix_error.hpp"
#include "state/app_settings.hpp"

namespace tovanix::commands {

// The settings file: the shell's key-value store file shared with the user interface.
inline constexpr std::string_view kSettingsFile = "tovanix.json";
inline constexpr std::string_view kAppSettingsKey = "app_settings";
inline constexpr std::string_view kSchemaVersionKey = "schema_version";
inline constexpr int kSchemaVersion = 2;

inline constexpr std::string_view kLoadUnavailableWarning =
    "OS credential store unavailable ({}); provider API keys stay in tovanix.json";
inline constexpr std::string_view kSaveUnavailableWarning =
    "OS credential store unavailable ({}); saving provider API keys in tovanix.json";
inline constexpr std::string_view kScrubFailedWarning =
    "Could not remove migrated API keys from tovanix.json: {}";

// Writes `record` as `app_settings` (and `schema_version` when absent) and saves the file.
error::Result<void> write_store(HostContext& host, const state::AppSettings& record);

// Loads the record from the settings file, moving provider keys found there into the
// credential store and reading the others from it; the in-memory record when the file
// or its `app_settings` cannot be used.
error::Result<state::AppSettings> get_settings(HostContext& host);

// Stores the provider keys in the credential store (in the file when it fails), the rest
// in the settings file, then replaces the in-memory record.
error::Result<void> save_settings(HostContext& host, state::AppSettings settings);

}  // namespace tovanix::commands
