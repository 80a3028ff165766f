#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "http/utf8_stream_decoder.hpp"

namespace tovanix::http {

// The "data: " payloads of a server-sent event stream. Pieces may split lines and
// characters anywhere; a line is used once its line feed has arrived. Event-name lines,
// comments and "data:" without its blank are not payloads.
class SseDataLines {
 public:
  // Receives one payload, trimmed; returns false to stop reading the stream.
  using PayloadHandler = std::function<bool(std::string_view payload)>;

  // Decodes `piece` and hands over every payload its complete lines hold, in order.
  // False once a handler asked to stop (the rest of the piece is then dropped).
  bool feed(std::string_view piece, const PayloadHandler& on_payload);

 private:
  Utf8StreamDecoder decoder_;
  std::string buffer_;  // received text after the last complete line
};

// The payload of one line without its line feed: the text after "data: ", trimmed of
// whitespace, or nothing when the line is not a data line.
bool sse_data_payload(std::string_view line, std::string_view& payload);

}  // namespace tovanix::http
