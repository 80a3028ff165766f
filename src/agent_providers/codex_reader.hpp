#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "agent_providers/parsed_line.hpp"
#include "agent_providers/steps/label_text.hpp"
#include "agent_providers/steps/step_tracker.hpp"

namespace tovanix::agent_providers {

// The events of `codex exec --json`, one line at a time: the thread id as the session, a
// step for each tool call item (commands, file changes, MCP calls, web searches), the
// turn's usage, and its reply. Codex says several messages in a turn; as with its plain
// output, the reply is the last one, sent when the turn ends. Versions from before the
// item events wrote {"id": ..., "msg": {...}} lines, which it reads too.
class CodexReader {
 public:
  // Step labels show paths from `labels`; step ids begin with `step_prefix`.
  CodexReader(LabelContext labels, std::string step_prefix);

  // What the line says; nothing when it is no event (plain text from a version that
  // writes none).
  std::optional<ParsedLine> read(std::string_view line);
  // The last message, when the output ended without the end of the turn.
  ParsedLine end_of_output();
  // A tool call has begun and not ended.
  bool step_open() const { return steps_.any_open(); }

 private:
  void read_item(std::string_view type, const nlohmann::json& item, ParsedLine& out);
  void read_message_event(const nlohmann::json& msg, ParsedLine& out);
  std::optional<std::string> take_reply();

  LabelContext labels_;
  StepTracker steps_;
  std::optional<std::string> last_message_;
};

}  // namespace tovanix::agent_providers
