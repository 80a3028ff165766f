/*
 * Turns raw output lines into reply text and token counts into a usage record, leaving whatever is
 * absent unset.
 */
#include "agent_providers/parsed_line.hpp"

#include <utility>

#include "text/json_member.hpp"
#include "text/utf8.hpp"

namespace tovanix::agent_providers {

bool is_blank_line(std::string_view line) {
  // An empty line also gives npos, so it counts as blank.
  return line.find_first_not_of(" \t\n\r\f\v") == std::string_view::npos;
}

ParsedLine plain_line(std::string_view line) {
  ParsedLine parsed;
  if (!is_blank_line(line)) {
    parsed.text.assign(line);
    text::make_utf8_lossy(parsed.text);
    parsed.text += '\n';
  }
  return parsed;
}

std::optional<Usage> turn_usage(const nlohmann::json& counts, std::optional<std::string> model) {
  const auto input = text::json_count_member(counts, {"input_tokens"});
  const auto output = text::json_count_member(counts, {"output_tokens"});
  // A missing count is taken as 0, so output_tokens 5 alone still gives a usage of 0 and 5.
  if (input.value_or(0) == 0 && output.value_or(0) == 0) return std::nullopt;
  Usage usage;
  usage.input_tokens = input.value_or(0);
  usage.output_tokens = output.value_or(0);
  usage.model = std::move(model);
  return usage;
}

}  // namespace tovanix::agent_providers
