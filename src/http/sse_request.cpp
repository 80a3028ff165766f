/*
 * Sends a request and sorts its body by status: pieces of a successful response go through the
 * line reader to `on_payload`, those of others are collected as error text.
 */
#include "http/sse_request.hpp"

#include <utility>

#include "http/sse_lines.hpp"

namespace tovanix::http {

std::expected<SseResponse, Failure> send_sse(
    HttpClient& client, const Request& request,
    const std::function<bool(std::string_view payload)>& on_payload,
    const std::function<void(const ResponseHead&)>& on_head) {
  SseDataLines lines;
  std::string error_body;
  bool head_seen = false;
  auto sent = client.send(request, [&](const ResponseHead& head, std::string_view piece) {
    // Runs on the first body piece, so `on_head` is not called for a response without a body.
    if (!head_seen) {
      head_seen = true;
      if (on_head) on_head(head);
    }
    if (!head.success()) {
      error_body.append(piece);
      return true;
    }
    return lines.feed(piece, on_payload);
  });
  if (sent) return SseResponse{.head = std::move(*sent), .error_body = std::move(error_body)};
  Failure& failure = sent.error();
  // With a failure status, the status matters more than the broken read; error text gathered so
  // far is dropped.
  if (!failure.head || failure.head->success()) return std::unexpected(std::move(failure));
  return SseResponse{.head = std::move(*failure.head), .error_body = {}};
}

}  // namespace tovanix::http
