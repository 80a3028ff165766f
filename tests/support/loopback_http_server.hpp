#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "process/unique_fd.hpp"

namespace tovanix::testing {

// One request as the server received it.
struct HttpExchange {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;

  bool has_header(std::string_view name) const;
  std::string header(std::string_view name) const;  // "" when absent
};

// The connection a handler answers on, byte by byte when it wants to.
class HttpReply {
 public:
  HttpReply(int fd, int stop_fd) : fd_(fd), stop_fd_(stop_fd) {}

  // Raw bytes to the client; false once it has gone.
  bool write(std::string_view bytes);
  // A whole answer with its length.
  void send(int status, std::string_view reason, std::string_view body,
            const std::vector<std::pair<std::string, std::string>>& headers = {});
  // The head of a body that runs until the connection closes.
  void start_stream(int status = 200, std::string_view reason = "OK",
                    std::string_view content_type = "text/event-stream");
  // Waits until the client closes the connection (or the server stops).
  void wait_for_close();

 private:
  int fd_;
  int stop_fd_;
};

using HttpHandler = std::function<void(const HttpExchange&, HttpReply&)>;

// An HTTP/1.1 server on 127.0.0.1 and a free port, one thread per connection, one request
// per connection. Handlers may block: the destructor wakes them and joins every thread.
class LoopbackHttpServer {
 public:
  explicit LoopbackHttpServer(HttpHandler handler);
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  int port() const { return port_; }
  std::string origin() const;  // "http://127.0.0.1:{port}"
  std::vector<HttpExchange> requests() const;

 private:
  void accept_loop();
  void serve(process::UniqueFd connection);

  HttpHandler handler_;
  process::UniqueFd listener_;
  process::UniqueFd stop_read_;
  process::UniqueFd stop_write_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::vector<HttpExchange> requests_;
  std::vector<std::jthread> connections_;
  std::jthread acceptor_;
};

// A loopback port with a bound socket that does not listen: connections are refused.
class RefusingPort {
 public:
  RefusingPort();
  int port() const { return port_; }
  std::string origin() const;

 private:
  process::UniqueFd socket_;
  int port_ = 0;
};

}  // namespace tovanix::testing
