#include "http/utf8_stream_decoder.hpp"

#include "text/utf8.hpp"

namespace tovanix::http {

namespace {

bool is_continuation(unsigned char byte) {
  return byte >= 0x80 && byte <= 0xBF;
}

// The length a lead byte announces and the allowed range of the byte after it (the
// second byte excludes overlong forms, surrogates and code points above U+10FFFF);
// length 0 for a byte that cannot start a sequence of more than one byte.
struct Lead {
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
};

Lead lead_of(unsigned char byte) {
  if (byte >= 0xC2 && byte <= 0xDF) return {2, 0x80, 0xBF};
  if (byte == 0xE0) return {3, 0xA0, 0xBF};
  if (byte == 0xED) return {3, 0x80, 0x9F};
  if (byte >= 0xE1 && byte <= 0xEF) return {3, 0x80, 0xBF};
  if (byte == 0xF0) return {4, 0x90, 0xBF};
  if (byte >= 0xF1 && byte <= 0xF3) return {4, 0x80, 0xBF};
  if (byte == 0xF4) return {4, 0x80, 0x8F};
  return {};
}

}  // namespace

std::size_t incomplete_utf8_tail(std::string_view bytes) {
  const std::size_t size = bytes.size();
  for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
    const std::size_t start = size - back;
    const auto byte = static_cast<unsigned char>(bytes[start]);
    if (is_continuation(byte)) continue;
    const Lead lead = lead_of(byte);
    if (lead.length <= back) return 0;  // ASCII, an invalid byte, or a complete sequence
    for (std::size_t i = start + 1; i < size; ++i) {
      const auto next = static_cast<unsigned char>(bytes[i]);
      const bool ok =
          (i == start + 1) ? (next >= lead.low && next <= lead.high) : is_continuation(next);
      if (!ok) return 0;
    }
    return back;
  }
  return 0;
}

std::string Utf8StreamDecoder::decode(std::string_view piece) {
  std::string bytes = std::move(carry_);
  carry_.clear();
  bytes.append(piece);
  const std::size_t held = incomplete_utf8_tail(bytes);
  carry_.assign(bytes, bytes.size() - held, held);
  bytes.resize(bytes.size() - held);
  return text::utf8_lossy(bytes);
}

std::string Utf8StreamDecoder::finish() {
  std::string rest = text::utf8_lossy(carry_);
  carry_.clear();
  return rest;
}

}  // namespace tovanix::http
