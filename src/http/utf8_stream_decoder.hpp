#pragma once

#include <string>
#include <string_view>

namespace tovanix::http {

// Decodes a byte stream that arrives in pieces as UTF-8 with replacement. A character
// that a piece boundary splits is held back until its remaining bytes arrive, so it is
// decoded whole instead of as two replacement characters; bytes invalid on their own
// still become U+FFFD. The pieces' results joined equal decoding the whole stream at once.
class Utf8StreamDecoder {
 public:
  std::string decode(std::string_view piece);
  // The end of the stream: what is still held back cannot complete and is replaced.
  std::string finish();

 private:
  std::string carry_;
};

// How many bytes at the end of `bytes` begin a UTF-8 sequence that more bytes could
// still complete (0 to 3).
std::size_t incomplete_utf8_tail(std::string_view bytes);

}  // namespace tovanix::http
