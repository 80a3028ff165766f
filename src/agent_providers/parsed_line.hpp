#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent_providers/steps/agent_step.hpp"

namespace tovanix::agent_providers {

// What one line of an agent tool's output says, whichever tool wrote it: each tool's
// reader (claude_reader, codex_reader, gemini_reader) gives one of these per line.

struct Usage {
  std::uint64_t input_tokens = 0;  // input, cache writes and cache reads together
  std::uint64_t output_tokens = 0;
  std::optional<double> cost_usd;
  std::optional<std::string> model;

  bool operator==(const Usage&) const = default;
};

struct ParsedLine {
  std::optional<Usage> usage;
  std::string text;  // empty when the line carries no reply text
  std::optional<std::string> session_id;
  // Claude Code reports a failed turn (no login, the API unreachable) as an assistant
  // message marked "is_api_error_message", then a result line with "is_error" true.
  bool api_error_message = false;
  std::optional<std::string> error_result;  // the failed result's "result" text
  std::optional<std::string> error_code;    // its "api_error", or the message's "error"
  std::vector<AgentStep> steps;             // tool calls that began or ended on the line

  bool operator==(const ParsedLine&) const = default;
};

bool is_blank_line(std::string_view line);

// A line of plain text as reply text: valid UTF-8 (U+FFFD for invalid sequences) with its
// line feed; nothing for a blank line.
ParsedLine plain_line(std::string_view line);

// The token counts of a Codex or Gemini turn ("input_tokens", "output_tokens" of
// `counts`); none when neither is given or both are 0 (a turn that never reached the
// model).
std::optional<Usage> turn_usage(const nlohmann::json& counts, std::optional<std::string> model);

}  // namespace tovanix::agent_providers
