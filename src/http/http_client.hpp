#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/http_limits.hpp"

namespace tovanix::http {

class CurlHandle;

struct Header {
  std::string name;
  std::string value;
};

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<Header> headers;
  std::string body;
  Limits limits;
  bool follow_redirects = false;
  // Asked about once a second while the exchange lasts; true ends it (a stopped run).
  std::function<bool()> cancelled{};
};

struct ResponseHead {
  long status = 0;
  std::vector<Header> headers;  // of the final response, values trimmed

  // The first header of that name (compared without regard to case).
  std::optional<std::string> header(std::string_view name) const;
  bool success() const { return status >= 200 && status <= 299; }
};

enum class FailureKind { Connect, Timeout, Other };

struct Failure {
  FailureKind kind = FailureKind::Other;
  std::string text;                  // the client library's text
  std::optional<ResponseHead> head;  // set when the response had begun: a failed body read
};

// Receives the body piece by piece once the response head is known; returns false to
// stop reading, which ends the exchange without a failure.
using BodySink = std::function<bool(const ResponseHead& head, std::string_view piece)>;

// One HTTP client: http and https only, never a credential or a proxy header of its
// own, every header value checked before it is sent.
class HttpClient {
 public:
  static std::expected<HttpClient, std::string> create();
  HttpClient(HttpClient&&) noexcept;
  HttpClient& operator=(HttpClient&&) noexcept;
  ~HttpClient();

  // Sends the request and streams the body into `sink`; the final response head, or
  // what went wrong.
  std::expected<ResponseHead, Failure> send(const Request& request, const BodySink& sink);

  struct Response {
    ResponseHead head;
    std::string body;  // raw bytes, at most the limit asked for
  };
  // Sends the request and keeps at most `max_body` bytes of the body; reading stops there.
  std::expected<Response, Failure> fetch(const Request& request,
                                         std::size_t max_body = std::string::npos);

 private:
  explicit HttpClient(std::unique_ptr<CurlHandle> handle);

  std::unique_ptr<CurlHandle> handle_;  // libcurl's headers stay inside src/http/
};

}  // namespace tovanix::http
