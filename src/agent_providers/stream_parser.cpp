/*
 * Routes each output line to the one reader chosen at construction, or to the plain text path. The
 * Codex and Gemini readers may decline a line, which is then treated as plain text, while the
 * Claude reader's result is final. Plain text keeps state between calls, so lines have to be
 * parsed in output order.
 */
#include "agent_providers/stream_parser.hpp"

#include <utility>

#include "agent_providers/claude_reader.hpp"
#include "agent_providers/codex_reader.hpp"
#include "agent_providers/gemini_reader.hpp"

namespace tovanix::agent_providers {

StreamParser::StreamParser(bool plain_text)
    : StreamParser(plain_text ? StreamFormat::PlainText : StreamFormat::ClaudeJson, {}) {}

StreamParser::StreamParser(StreamFormat format, LabelContext labels, std::string step_prefix)
    : plain_text(format == StreamFormat::PlainText), format_(format) {
  switch (format) {
    case StreamFormat::PlainText:
      break;
    case StreamFormat::ClaudeJson:
      claude_ = std::make_unique<ClaudeReader>(std::move(labels), std::move(step_prefix));
      break;
    case StreamFormat::CodexJson:
      codex_ = std::make_unique<CodexReader>(std::move(labels), std::move(step_prefix));
      break;
    case StreamFormat::GeminiJson:
      gemini_ = std::make_unique<GeminiReader>(std::move(labels), std::move(step_prefix));
      break;
  }
}
// Defaulted here, where the reader types are complete: the header only declares them, and
// unique_ptr needs the full type to delete one.
StreamParser::~StreamParser() = default;
StreamParser::StreamParser(StreamParser&&) noexcept = default;
StreamParser& StreamParser::operator=(StreamParser&&) noexcept = default;

ParsedLine parse_json_line_checked(std::string_view line, bool& seen_delta) {
  return ClaudeReader::read_checked(line, seen_delta);
}

ParsedLine StreamParser::plain_text_line(std::string_view line) {
  if (is_blank_line(line)) {
    if (seen_text_) {
      held_blank_lines_ += line;  // only white space: valid UTF-8 as it is
      held_blank_lines_ += '\n';
    }
    return {};
  }
  seen_text_ = true;
  ParsedLine parsed = plain_line(line);
  // For the lines "a", "" and "b", the blank one returns nothing and leaves "\n" held; the text of
  // "b" then gets it in front, and the exchange empties the buffer so that it goes out once.
  parsed.text.insert(0, std::exchange(held_blank_lines_, {}));
  return parsed;
}

ParsedLine StreamParser::parse(std::string_view line) {
  std::optional<ParsedLine> event;
  switch (format_) {
    case StreamFormat::PlainText:
      break;
    case StreamFormat::ClaudeJson:
      return claude_->read(line, seen_delta);
    case StreamFormat::CodexJson:
      event = codex_->read(line);
      break;
    case StreamFormat::GeminiJson:
      event = gemini_->read(line);
      break;
  }
  // A Codex or Gemini line that is no event comes from a version that writes plain text.
  return event ? std::move(*event) : plain_text_line(line);
}

ParsedLine StreamParser::end_of_output() {
  // Only the Codex reader is asked for a remainder; other formats yield an empty ParsedLine, and
  // blank lines still held are not sent.
  return codex_ ? codex_->end_of_output() : ParsedLine{};
}

bool StreamParser::step_open() const {
  return (claude_ && claude_->step_open()) || (codex_ && codex_->step_open()) ||
         (gemini_ && gemini_->step_open());
}

}  // namespace tovanix::agent_providers
