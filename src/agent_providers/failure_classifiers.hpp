#pragma once

#include <string>
#include <string_view>

#include "agent_providers/provider_kind.hpp"

namespace tovanix::agent_providers {

inline constexpr std::string_view kCliTooOldMessage =
    "Your Claude Code CLI is too old for the current model — run `claude update` on this "
    "machine, then try again.";

// How to restore the tool's own login.
std::string_view auth_hint(ProviderKind kind);
// What to do when the tool is missing.
std::string_view install_hint(ProviderKind kind);

bool is_auth_error(std::string_view text);
bool is_cli_too_old(std::string_view text);
// A reply that is an API error caused by an outdated CLI.
bool is_cli_too_old_reply(std::string_view reply);

// The last three meaningful lines of a standard error text, at most 500 characters.
std::string stderr_summary(std::string_view stderr_text);

// Whether a shell's error output says the command does not exist.
bool is_command_missing(std::string_view stderr_text);

}  // namespace tovanix::agent_providers
