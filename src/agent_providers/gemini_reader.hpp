#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "agent_providers/parsed_line.hpp"
#include "agent_providers/steps/label_text.hpp"
#include "agent_providers/steps/step_tracker.hpp"

namespace tovanix::agent_providers {

// The events of Gemini CLI's `--output-format stream-json`, one line at a time: the
// session, the assistant's reply text as it streams, a step for each tool_use and
// tool_result, and the turn's usage and failure. The reply's lines end where its plain
// output ends them: before a tool call and at the end of the turn.
class GeminiReader {
 public:
  // Step labels show paths from `labels`; step ids begin with `step_prefix`.
  GeminiReader(LabelContext labels, std::string step_prefix);

  // What the line says; nothing when it is no event (plain text from a version that
  // writes none).
  std::optional<ParsedLine> read(std::string_view line);
  // A tool call has begun and not ended.
  bool step_open() const { return steps_.any_open(); }

 private:
  void end_reply_line(ParsedLine& out);
  std::optional<std::string> turn_model(const nlohmann::json& stats) const;

  LabelContext labels_;
  StepTracker steps_;
  // The reply text so far does not end its line.
  bool line_open_ = false;
  std::optional<std::string> model_;  // named at the start, unless "auto"
};

}  // namespace tovanix::agent_providers
