#include "agent_providers/argument_limits.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>

namespace tovanix::agent_providers {

namespace {

constexpr std::string_view kPromptTooLong =
    "The message is too long for a command-line agent: {} bytes with its conversation "
    "context, and at most {} bytes fit in a command-line argument. Shorten it and try again.";
constexpr std::string_view kInstructionsTooLong =
    "The agent's instructions are too long for a command-line agent: {} bytes, and at most {} "
    "bytes fit in a command-line argument. Shorten them in the agent's settings.";

// "TOVANIX_PROMPT=" and "TOVANIX_SYSTEM=" are both 15 bytes; one more for the NUL.
constexpr std::size_t kMaxEnvValueBytes = kMaxArgumentBytes - 15 - 1;
// "$TOVANIX_SYSTEM\n\n$TOVANIX_PROMPT": two line feeds and the NUL.
constexpr std::size_t kJoinedOverhead = 2 + 1;

bool joins_system_prompt(ProviderKind kind) {
  return kind == ProviderKind::Codex || kind == ProviderKind::Gemini;
}

}  // namespace

std::optional<std::size_t> max_prompt_bytes(ProviderKind kind, std::size_t system_prompt_bytes) {
  if (system_prompt_bytes > kMaxEnvValueBytes) return std::nullopt;
  std::size_t max = kMaxEnvValueBytes;
  if (joins_system_prompt(kind) && system_prompt_bytes > 0) {
    max = std::min(max, kMaxArgumentBytes - system_prompt_bytes - kJoinedOverhead);
  }
  return max;
}

std::optional<std::string> argument_limit_error(ProviderKind kind, std::size_t prompt_bytes,
                                                std::size_t system_prompt_bytes) {
  const auto max = max_prompt_bytes(kind, system_prompt_bytes);
  if (!max) {
    return fmt::format(fmt::runtime(kInstructionsTooLong), system_prompt_bytes, kMaxEnvValueBytes);
  }
  if (prompt_bytes > *max) return fmt::format(fmt::runtime(kPromptTooLong), prompt_bytes, *max);
  return std::nullopt;
}

}  // namespace tovanix::agent_providers
