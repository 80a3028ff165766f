/*
 * Turns the pieces of an event stream into payloads. `feed` decodes each piece, adds it to the
 * buffered rest and passes every complete line through `sse_data_payload` to the handler. Decoder
 * and buffer carry over between calls, so each stream needs its own object and its pieces in
 * order.
 */
#include "http/sse_lines.hpp"

namespace tovanix::http {

namespace {
constexpr std::string_view kDataPrefix = "data: ";
constexpr std::string_view kWhitespace = " \t\n\r\f\v";
}  // namespace

bool sse_data_payload(std::string_view line, std::string_view& payload) {
  while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.size() < kDataPrefix.size() || !line.starts_with(kDataPrefix)) return false;
  std::string_view rest = line.substr(kDataPrefix.size());
  const std::size_t first = rest.find_first_not_of(kWhitespace);
  // A data line with only whitespace still counts: it yields an empty payload, not false.
  if (first == std::string_view::npos) {
    payload = {};
    return true;
  }
  rest.remove_prefix(first);
  rest.remove_suffix(rest.size() - rest.find_last_not_of(kWhitespace) - 1);
  payload = rest;
  return true;
}

bool SseDataLines::feed(std::string_view piece, const PayloadHandler& on_payload) {
  // Only the new text can hold a line feed; the kept rest has none.
  const std::size_t searched = buffer_.size();
  buffer_ += decoder_.decode(piece);
  std::size_t start = 0;
  std::size_t end = buffer_.find('\n', searched);
  bool go_on = true;
  while (end != std::string::npos) {
    // The payload points into `buffer_`, so a handler must copy what it wants to keep.
    const std::string_view line(buffer_.data() + start, end - start);
    std::string_view payload;
    if (sse_data_payload(line, payload) && !on_payload(payload)) {
      go_on = false;
      break;
    }
    start = end + 1;
    end = buffer_.find('\n', start);
  }
  // Erased once, after the loop: "data: a\nda" leaves start at 8 and keeps "da".
  buffer_.erase(0, go_on ? start : buffer_.size());
  return go_on;
}

}  // namespace tovanix::http
