// libFuzzer target: the server-sent event line splitter and the event dispatch of both
// streaming clients, fed in pieces cut at places the input chooses. Checks that the
// pieces give the same payloads as the whole stream at once, and that decoding in pieces
// equals decoding the whole. Build and run (clang with libFuzzer):
//
//   clang++ -std=c++2b -O1 -g -fsanitize=fuzzer,address,undefined -Isrc \
//     tests/fuzz/sse_events_fuzz.cpp src/http/sse_lines.cpp src/http/utf8_stream_decoder.cpp \
//     src/text/utf8.cpp src/claude_api/claude_stream_events.cpp src/openclaw/openclaw_chunks.cpp \
//     -lfmt -o build/sse_events_fuzz
//   build/sse_events_fuzz -max_total_time=600
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "claude_api/claude_stream_events.hpp"
#include "http/sse_lines.hpp"
#include "http/utf8_stream_decoder.hpp"
#include "openclaw/openclaw_chunks.hpp"
#include "text/utf8.hpp"

namespace {

using tovanix::http::SseDataLines;

std::vector<std::string> payloads(const std::vector<std::string_view>& pieces) {
  SseDataLines lines;
  std::vector<std::string> out;
  for (const std::string_view piece : pieces) {
    lines.feed(piece, [&](std::string_view payload) {
      out.emplace_back(payload);
      return true;
    });
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte chooses the piece lengths (1 to 16 bytes, cycling); the rest is the stream.
  const unsigned seed = data[0];
  const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<std::string_view> pieces;
  for (std::size_t at = 0, i = 0; at < stream.size(); ++i) {
    const std::size_t length = 1 + ((seed + i * 7) % 16);
    pieces.push_back(stream.substr(at, length));
    at += length;
  }

  const std::vector<std::string> whole = payloads({stream});
  if (payloads(pieces) != whole) std::abort();

  tovanix::http::Utf8StreamDecoder decoder;
  std::string decoded;
  for (const std::string_view piece : pieces) decoded += decoder.decode(piece);
  decoded += decoder.finish();
  if (decoded != tovanix::text::utf8_lossy(stream)) std::abort();

  tovanix::claude_api::ClaudeStreamEvents events;
  for (const std::string& payload : whole) {
    const auto step = events.handle(payload);
    if (step.kind == tovanix::claude_api::StreamStep::Kind::Text && step.text.empty()) std::abort();
    const auto gateway = tovanix::openclaw::gateway_step(payload);
    if (gateway.kind == tovanix::openclaw::GatewayStep::Kind::Text && gateway.text.empty())
      std::abort();
  }
  return 0;
}
