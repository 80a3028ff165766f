#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "agent_providers/parsed_line.hpp"
#include "agent_providers/steps/agent_step.hpp"
#include "agent_providers/steps/label_text.hpp"

namespace tovanix::agent_providers {

// How a tool writes its output: Claude Code's stream-json, the JSON events of
// `codex exec --json` and of Gemini CLI's `--output-format stream-json`, or plain text
// (custom commands, and Codex and Gemini versions that write no events).
enum class StreamFormat { PlainText, ClaudeJson, CodexJson, GeminiJson };

class ClaudeReader;
class CodexReader;
class GeminiReader;

// Turns one run's output lines into reply text, session id, usage and the steps of the
// turn. Claude Code, Codex and Gemini write JSON events, each read by the tool's own
// reader; custom commands write plain text. Every text it returns is valid UTF-8: invalid
// sequences become U+FFFD.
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
  // A tool call of the turn has begun and not ended: the tool may be silent for as long
  // as the call takes.
  bool step_open() const;

  bool seen_delta = false;
  bool plain_text;

 private:
  // A plain-text reply's blank lines, kept to go out with its next text line: those
  // between text lines are part of the reply, those before the first and after the last
  // are not.
  ParsedLine plain_text_line(std::string_view line);

  StreamFormat format_;
  // The reader of the tool's events; none for plain text.
  std::unique_ptr<ClaudeReader> claude_;
  std::unique_ptr<CodexReader> codex_;
  std::unique_ptr<GeminiReader> gemini_;
  bool seen_text_ = false;
  std::string held_blank_lines_;
};

// The reading of one Claude Code line with nlohmann-json alone. StreamParser takes it for
// any line its fast reader refuses (invalid UTF-8, malformed JSON, integers beyond 64
// bits, ...), so that such lines read exactly as they always have; tests compare the two
// readers.
ParsedLine parse_json_line_checked(std::string_view line, bool& seen_delta);

}  // namespace tovanix::agent_providers
