#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "agent_providers/provider_kind.hpp"

namespace tovanix::agent_providers {

// Linux takes at most this many bytes for one argument or one environment entry, its
// terminating NUL included (MAX_ARG_STRLEN, 32 pages). A longer one fails the launch
// with "Argument list too long".
inline constexpr std::size_t kMaxArgumentBytes = 131072;

// The longest composed prompt a command-line run of `kind` can carry: it travels in
// TOVANIX_PROMPT, and Codex and Gemini get it in one argument after the system prompt.
// Nothing when the system prompt alone does not fit.
std::optional<std::size_t> max_prompt_bytes(ProviderKind kind, std::size_t system_prompt_bytes);

// The refusal text when the prompt or the system prompt cannot reach the tool whole.
std::optional<std::string> argument_limit_error(ProviderKind kind, std::size_t prompt_bytes,
                                                std::size_t system_prompt_bytes);

}  // namespace tovanix::agent_providers
