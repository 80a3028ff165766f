/*
 * Keeps one key per agent in the host's credential store and offers reading and writing as two
 * commands. The command handlers decode the arguments, call get_agent_key or set_agent_key, and
 * turn an error into its display text. Both functions work out the account name from the agent id
 * before they touch the store, and both fail when the host has none. The log lines hold the
 * account and the outcome, not the key.
 */
#include "commands/agent_key_commands.hpp"

#include "app/logging.hpp"
#include "commands/command_args.hpp"
#include "commands/command_table.hpp"
#include "secrets/accounts.hpp"

namespace tovanix::commands {

namespace {

constexpr std::string_view kGetAgentKey = "get_agent_key";
constexpr std::string_view kSetAgentKey = "set_agent_key";
constexpr std::string_view kNoCredentialStore = "no credential store in this host";

std::shared_ptr<spdlog::logger> log() {
  return app::logger(app::targets::kAgentKeyCommands);
}

}  // namespace

// Looks at the prefix and the total length only: "tx_" alone passes, 200 bytes pass and 201 do
// not.
bool is_tovanix_api_key(std::string_view key) {
  return key.starts_with(kAgentKeyPrefix) && key.size() <= kMaxAgentKeyBytes;
}

error::Result<std::optional<std::string>> get_agent_key(HostContext& host,
                                                        std::string_view agent_id) {
  auto account = secrets::agent_account(agent_id);
  if (!account) return std::unexpected(std::move(account.error()));
  if (!host.secrets) return std::unexpected(error::TovanixError::message(kNoCredentialStore));
  auto key = host.secrets->get(*account);
  // There are two layers here: an error means that the store failed, while an empty optional means
  // that the lookup worked and found no key.
  if (!key) return std::unexpected(std::move(key.error()));
  log()->debug("{}: key {}", *account, *key ? "found" : "not found");
  return key;
}

error::Result<void> set_agent_key(HostContext& host, std::string_view agent_id,
                                  std::optional<std::string> key) {
  auto account = secrets::agent_account(agent_id);
  if (!account) return std::unexpected(std::move(account.error()));
  // Runs before the store is used, so a rejected key leaves the stored one unchanged. An absent
  // key skips the check because it asks for deletion.
  if (key && !is_tovanix_api_key(*key)) {
    return std::unexpected(error::TovanixError::message(kNotATovanixKey));
  }
  if (!host.secrets) return std::unexpected(error::TovanixError::message(kNoCredentialStore));
  // Noted now because key is moved into the store call before the log line needs it.
  const bool deleting = !key.has_value();
  if (auto stored = host.secrets->set(*account, std::move(key)); !stored) return stored;
  log()->debug("{}: key {}", *account, deleting ? "deleted" : "stored");
  return {};
}

void register_agent_key_commands(CommandTable& table) {
  table.add(std::string(kGetAgentKey), [](CommandCall& call) -> CommandOutcome {
    const CommandArgs args(kGetAgentKey, call.args);
    auto agent_id = args.required<std::string>("agentId");
    if (!agent_id) return std::unexpected(std::move(agent_id.error()));
    auto key = get_agent_key(call.host, *agent_id);
    if (!key) return std::unexpected(key.error().display());
    // A missing key is a successful call with the result null, so the caller can tell it from a
    // rejection.
    if (!*key) return nullptr;
    return std::move(**key);
  });
  table.add(std::string(kSetAgentKey), [](CommandCall& call) -> CommandOutcome {
    const CommandArgs args(kSetAgentKey, call.args);
    auto agent_id = args.required<std::string>("agentId");
    if (!agent_id) return std::unexpected(std::move(agent_id.error()));
    // Leaving out "key" and passing null both arrive as an empty optional, and so both delete the
    // stored key. A value that is not a string is rejected here and changes nothing.
    auto key = args.optional<std::string>("key");
    if (!key) return std::unexpected(std::move(key.error()));
    if (auto stored = set_agent_key(call.host, *agent_id, std::move(*key)); !stored) {
      return std::unexpected(stored.error().display());
    }
    return nullptr;
  });
}

}  // namespace tovanix::commands
