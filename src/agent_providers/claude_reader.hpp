#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "agent_providers/parsed_line.hpp"
#include "agent_providers/steps/label_text.hpp"
#include "agent_providers/steps/step_tracker.hpp"

namespace tovanix::agent_providers {

class ClaudeFastReader;

// Claude Code's stream-json, one line at a time: the reply text of its text deltas (or of
// a whole message when no delta came), the session id, usage and cost, the report of a
// failed turn, and a step for each tool_use block that begins a tool call and each
// tool_result block that ends one. Each line is parsed once: most lines by the fast
// reader; a line it refuses, and the rare line that names a tool block, by nlohmann-json.
class ClaudeReader {
 public:
  // Step labels show paths from `labels`; step ids begin with `step_prefix`.
  ClaudeReader(LabelContext labels, std::string step_prefix);
  ~ClaudeReader();
  ClaudeReader(const ClaudeReader&) = delete;
  ClaudeReader& operator=(const ClaudeReader&) = delete;

  // `seen_delta` is set by the first text delta; from then on a whole message repeats
  // text the deltas already streamed.
  ParsedLine read(std::string_view line, bool& seen_delta);
  // A tool call has begun and not ended.
  bool step_open() const { return steps_.any_open(); }

  // The line read by nlohmann-json alone, its steps aside: what the fast reader must agree
  // with.
  static ParsedLine read_checked(std::string_view line, bool& seen_delta);

 private:
  LabelContext labels_;
  StepTracker steps_;
  std::unique_ptr<ClaudeFastReader> fast_;
};

}  // namespace tovanix::agent_providers
