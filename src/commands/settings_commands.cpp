/*
 * Loads and saves the settings record, which is split between the settings file and the credential
 * store that holds the provider keys. A load reads the file first, then moves or fetches keys
 * through the store, rewrites the file if a key was moved, and replaces the in-memory record with
 * the merged result. A save goes to the credential store first, because its outcome decides
 * whether the keys are written to the file. A store that fails or does not answer only causes a
 * warning, and the keys in the file stay in use.
 */
#include "commands/settings_commands.hpp"

#include <array>
#include <optional>
#include <string>

#include "app/logging.hpp"
#include "commands/command_args.hpp"
#include "commands/command_table.hpp"
#include "secrets/accounts.hpp"
#include "state/app_settings_json.hpp"

namespace tovanix::commands {

namespace {

using state::AppSettings;
using KeyField = std::optional<std::string> AppSettings::*;

constexpr std::string_view kGetSettings = "get_settings";
constexpr std::string_view kSaveSettings = "save_settings";
constexpr std::string_view kNoCredentialStore = "no credential store in this host";
constexpr std::string_view kNoStoreFiles = "no store files in this host";

// The member pointer lets one loop load, save or clear each key without naming its field.
struct ProviderKey {
  std::string_view account;
  KeyField field;
};

// The provider keys in the order they are processed, each under the account of its name.
constexpr std::array<ProviderKey, 3> kProviderKeys{{
    {secrets::kAnthropicAccount, &AppSettings::anthropic_api_key},
    {secrets::kOpenaiAccount, &AppSettings::openai_api_key},
    {secrets::kGoogleAccount, &AppSettings::google_api_key},
}};

// An empty string counts as no key, so a load looks such a field up in the credential store.
bool has_key(const std::optional<std::string>& key) {
  return key && !key->empty();
}

std::shared_ptr<spdlog::logger> log() {
  return app::logger(app::targets::kSettingsCommands);
}

error::Result<std::shared_ptr<store::KeyValueStore>> open_settings_file(HostContext& host) {
  if (!host.stores) return std::unexpected(error::TovanixError::message(kNoStoreFiles));
  auto opened = host.stores->open(kSettingsFile);
  if (!opened) return std::unexpected(error::TovanixError::message(opened.error()));
  return std::move(*opened);
}

// The record in the settings file, when there is a valid one.
std::optional<AppSettings> read_file_record(HostContext& host) {
  auto file = open_settings_file(host);
  if (!file) return std::nullopt;
  // A record that repeats a key is invalid: which value was meant cannot be known.
  if ((*file)->repeats_keys(kAppSettingsKey)) return std::nullopt;
  const auto value = (*file)->get(kAppSettingsKey);
  if (!value) return std::nullopt;
  AppSettings record;
  // A value returned here means the record was rejected, so a partly filled one is not passed on.
  if (read_app_settings(*value, record)) return std::nullopt;
  return record;
}

// With key "a" in the file and "b" only in the credential store, merged ends up with both and
// scrubbed with neither.
struct LoadedKeys {
  AppSettings merged;    // what the host uses
  AppSettings scrubbed;  // what the file should hold
  bool migrated = false;
  std::optional<std::string> failure;  // the credential store's error text
};

// Runs on the blocking pool.
LoadedKeys load_provider_keys(secrets::SecretStore& store, const AppSettings& file_record) {
  LoadedKeys loaded{file_record, file_record, false, std::nullopt};
  for (const auto& [account, field] : kProviderKeys) {
    const auto& file_key = file_record.*field;
    if (has_key(file_key)) {
      if (auto stored = store.set(account, file_key); !stored) {
        // Keys moved before the failure stay moved: if the second one fails, scrubbed lacks only
        // the first, and migrated still makes the caller rewrite the file.
        loaded.failure = std::move(stored.error());
        return loaded;
      }
      // Cleared only after the store accepted the key, so a failed move leaves it in the file.
      loaded.scrubbed.*field = std::nullopt;
      loaded.migrated = true;
      log()->debug("moved {} from the settings file into the credential store", account);
    } else {
      auto key = store.get(account);
      if (!key) {
        loaded.failure = std::move(key.error());
        return loaded;
      }
      log()->debug("{} {} in the credential store", account, *key ? "found" : "not found");
      // A key that is not found is no failure; the field just becomes empty.
      loaded.merged.*field = std::move(*key);
    }
  }
  return loaded;
}

// Runs on the blocking pool. The credential store's error text on the first failure.
std::optional<std::string> save_provider_keys(secrets::SecretStore& store,
                                              const AppSettings& record) {
  // Stops at the first failure with earlier keys already stored. The caller then writes the full
  // set to the file, and the next load moves them again.
  for (const auto& [account, field] : kProviderKeys) {
    if (auto stored = store.set(account, record.*field); !stored) return std::move(stored.error());
    log()->debug("{} {} the credential store", account,
                 has_key(record.*field) ? "written to" : "deleted from");
  }
  return std::nullopt;
}

// Works on its own copy, since the caller still needs the keys for the in-memory record.
AppSettings without_keys(AppSettings record) {
  for (const auto& key : kProviderKeys) record.*key.field = std::nullopt;
  return record;
}

}  // namespace

error::Result<void> write_store(HostContext& host, const AppSettings& record) {
  auto file = open_settings_file(host);
  if (!file) return std::unexpected(std::move(file.error()));
  (*file)->set(std::string(kAppSettingsKey), nlohmann::json(state::to_json(record)));
  (*file)->set_if_absent(std::string(kSchemaVersionKey), kSchemaVersion);
  if (auto saved = (*file)->save(); !saved) {
    return std::unexpected(error::TovanixError::message(saved.error()));
  }
  return {};
}

error::Result<AppSettings> get_settings(HostContext& host) {
  const auto file_record = read_file_record(host);
  // Without a usable file record the credential store is not asked and nothing is written.
  if (!file_record) return host.state.settings();

  LoadedKeys loaded;
  if (host.secrets) {
    // The task gets its own copy: a store that does not answer outlives this call.
    auto outcome = host.secrets->run([record = *file_record](secrets::SecretStore& store) {
      return load_provider_keys(store, record);
    });
    // A finished task can still carry a store failure in loaded. No answer is treated like one,
    // with the file record used unchanged, while other errors end the command before the file or
    // memory changes.
    if (outcome) {
      loaded = std::move(*outcome);
    } else if (outcome.error() == host.secrets->no_answer()) {
      loaded = {*file_record, *file_record, false, outcome.error().display()};
    } else {
      return std::unexpected(std::move(outcome.error()));
    }
  } else {
    loaded = {*file_record, *file_record, false, std::string(kNoCredentialStore)};
  }
  if (loaded.failure) {
    app::logger(app::targets::kSecrets)
        ->warn(fmt::runtime(kLoadUnavailableWarning), *loaded.failure);
  }
  // Also runs after a partial failure. If the write fails, the load still succeeds, and keys left
  // in the file are moved again next time.
  if (loaded.migrated) {
    if (auto written = write_store(host, loaded.scrubbed); !written) {
      log()->warn(fmt::runtime(kScrubFailedWarning), written.error().display());
    }
  }
  host.state.replace_settings(loaded.merged);
  return std::move(loaded.merged);
}

error::Result<void> save_settings(HostContext& host, AppSettings settings) {
  std::optional<std::string> failure;
  if (host.secrets) {
    auto outcome = host.secrets->run([record = settings](secrets::SecretStore& store) {
      return save_provider_keys(store, record);
    });
    if (outcome) {
      failure = std::move(*outcome);
    } else if (outcome.error() == host.secrets->no_answer()) {
      failure = outcome.error().display();
    } else {
      return std::unexpected(std::move(outcome.error()));
    }
  } else {
    failure = std::string(kNoCredentialStore);
  }
  if (failure) {
    app::logger(app::targets::kSecrets)->warn(fmt::runtime(kSaveUnavailableWarning), *failure);
  }
  // One failure keeps all the keys in the file, including those the store had already accepted.
  const AppSettings file_copy = failure ? settings : without_keys(settings);
  // The in-memory record is replaced only once the file is saved.
  if (auto written = write_store(host, file_copy); !written) return written;
  host.state.replace_settings(std::move(settings));
  return {};
}

void register_settings_commands(CommandTable& table) {
  table.add(std::string(kGetSettings), [](CommandCall& call) -> CommandOutcome {
    auto settings = get_settings(call.host);
    if (!settings) return std::unexpected(settings.error().display());
    return state::to_json(*settings);
  });
  table.add(std::string(kSaveSettings), [](CommandCall& call) -> CommandOutcome {
    const CommandArgs args(kSaveSettings, call.args);
    auto settings = args.required<AppSettings>("settings");
    if (!settings) return std::unexpected(std::move(settings.error()));
    if (auto saved = save_settings(call.host, std::move(*settings)); !saved) {
      return std::unexpected(saved.error().display());
    }
    // A successful save has no value to return, so its result is JSON null.
    return nullptr;
  });
}

}  // namespace tovanix::commands
