#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "agent_providers/claude_line_fields.hpp"

namespace tovanix::agent_providers {

// The fast reading of a Claude Code line (simdjson on-demand): a streaming reply is a
// line per text delta, thousands a turn. It takes a line only when all of it is one valid
// JSON object, and refuses any other (invalid UTF-8, malformed JSON, integers beyond 64
// bits, ...) for the checked reader, so that such lines read exactly as they always have.
class ClaudeFastReader {
 public:
  ClaudeFastReader();
  ~ClaudeFastReader();
  ClaudeFastReader(const ClaudeFastReader&) = delete;
  ClaudeFastReader& operator=(const ClaudeFastReader&) = delete;

  // The line's fields, or nothing when the line is anything but one valid JSON object.
  std::optional<ClaudeLineFields> read(std::string_view line);

 private:
  // The parser and the padded copy of the line, kept from line to line.
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tovanix::agent_providers
