#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "agent_providers/label_text.hpp"
#include "agent_providers/step_tracker.hpp"
#include "agent_providers/stream_parser.hpp"

namespace tovanix::agent_providers {

// The event lines of the agent tools beyond their reply text: the tool calls of Claude
// Code's stream-json, and the whole of `codex exec --json` and Gemini CLI's
// `--output-format stream-json`. Each reader takes one line's JSON object.

// What the readers keep from line to line of one attempt.
struct ToolEventState {
  LabelContext labels;
  StepTracker steps;
  // Codex says several messages in a turn; as with its plain output, the reply is the
  // last one, sent when the turn ends.
  std::optional<std::string> codex_last_message;
  // Gemini's reply text so far does not end its line: its plain output ends the line
  // before a tool call and at the end of the turn.
  bool gemini_line_open = false;
  std::optional<std::string> gemini_model;
};

// tool_use blocks of assistant messages start steps; tool_result blocks end them.
void read_claude_steps(const nlohmann::json& event, ToolEventState& state,
                       std::vector<AgentStep>& steps);

void read_codex_event(const nlohmann::json& event, ToolEventState& state, ParsedLine& out);
void read_gemini_event(const nlohmann::json& event, ToolEventState& state, ParsedLine& out);

// An event line of these tools has a string "type" (Codex before its item events: a
// "msg" object); any other line is plain text from a version that writes no events.
bool is_codex_event(const nlohmann::json& value);
bool is_gemini_event(const nlohmann::json& value);

// Codex's last message, when its output ended without the end of its turn.
std::optional<std::string> take_codex_reply(ToolEventState& state);

}  // namespace tovanix::agent_providers
