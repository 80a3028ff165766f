#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent_providers/agent_step.hpp"
#include "agent_providers/label_text.hpp"

namespace tovanix::agent_providers {

// How a tool writes its output: Claude Code's stream-json, the JSON events of
// `codex exec --json` and of Gemini CLI's `--output-format stream-json`, or plain text
// (custom commands, and Codex and Gemini versions that write no events).
enum class StreamFormat { PlainText, ClaudeJson, CodexJson, GeminiJson };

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

struct ToolEventState;

// Turns one run's output lines into reply text, session id, usage and the steps of the
// turn. Claude Code, Codex and Gemini write JSON events; custom commands write plain
// text. Every text it returns is valid UTF-8: invalid sequences become U+FFFD.
class StreamParser {
 public:
  // Plain text, or Claude Code's events.
  explicit StreamParser(bool plain_text);
  // Step labels show paths from `labels`; step ids begin with `step_prefix`.
  StreamParser(StreamFormat format, LabelContext labels, std::string step_prefix = "s");
  ~StreamParser();
  StreamParser(StreamParser&&) noexcept;
  StreamParser& operator=(StreamParser&&) noexcept;

  // Never fails: a line it cannot use yields an empty ParsedLine.
  ParsedLine parse(std::string_view line);
  // What the tool keeps for the end of its turn, when its output ended without it.
  ParsedLine end_of_output();

  bool seen_delta = false;
  bool plain_text;

 private:
  // A plain-text reply's blank lines, kept to go out with its next text line: those
  // between text lines are part of the reply, those before the first and after the last
  // are not.
  ParsedLine plain_text_line(std::string_view line);
  ParsedLine tool_event_line(std::string_view line);
  void add_claude_steps(std::string_view line, ParsedLine& parsed);
  StreamFormat format_;
  std::unique_ptr<ToolEventState> tools_;
  bool seen_text_ = false;
  std::string held_blank_lines_;

  // The fast reader's parser and padded copy of the line, kept from line to line.
  struct FastReader;
  std::unique_ptr<FastReader> fast_;
};

// The reading of one JSON line with nlohmann-json. StreamParser takes it for any line its
// fast reader refuses (invalid UTF-8, malformed JSON, integers beyond 64 bits, ...), so
// that such lines read exactly as they always have; tests compare the two readers.
ParsedLine parse_json_line_checked(std::string_view line, bool& seen_delta);

}  // namespace tovanix::agent_providers
