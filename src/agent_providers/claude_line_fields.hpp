#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tovanix::agent_providers {

// What the reading of one Claude Code line looks at, gathered by either of its JSON
// readers (claude_fast_reader, or nlohmann-json in claude_reader). A key given twice
// counts with its last value, as nlohmann-json keeps it.

struct ClaudeDelta {
  bool is_object = false;
  std::optional<std::string> text;
};

struct ClaudeContent {
  bool is_array = false;
  std::string text;  // the "text" of every element of type "text", joined
};

struct ClaudeUsageFields {
  bool is_object = false;
  std::optional<std::uint64_t> input, output, cache_creation, cache_read;
};

struct ClaudeLineFields {
  std::optional<std::string> session_id, type, model, first_model_usage_key;
  std::optional<std::string> error, result, api_error;
  std::optional<ClaudeUsageFields> usage;
  std::optional<double> cost;
  bool api_error_flag = false;
  bool is_error = false;
  std::optional<ClaudeDelta> event_delta;  // "event" is an object holding "delta"
  std::optional<ClaudeDelta> delta;
  std::optional<ClaudeContent> content;
  std::optional<ClaudeContent> message_content;  // "message" is an object holding "content"
};

}  // namespace tovanix::agent_providers
