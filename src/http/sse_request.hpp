#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "http/http_client.hpp"

namespace tovanix::http {

// The end of a request whose successful response is a server-sent event stream. On a
// failure status the body is kept as text for the caller's message instead of being read
// as events; a failure status whose body could not be read counts as an empty body.
struct SseResponse {
  ResponseHead head;
  std::string error_body;
};

// Sends `request` and hands every "data: " payload of a successful response to
// `on_payload` (false stops the stream). `on_head` sees the head once, before its first
// body piece. Fails when no response began (the failure has no head) or when reading a
// successful response broke off (the failure has the head).
std::expected<SseResponse, Failure> send_sse(
    HttpClient& client, const Request& request,
    const std::function<bool(std::string_view payload)>& on_payload,
    const std::function<void(const ResponseHead&)>& on_head = {});

}  // namespace tovanix::http
