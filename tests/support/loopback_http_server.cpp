#include "support/loopback_http_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <memory>
#include <stdexcept>

namespace tovanix::testing {

namespace {

// The lambda takes an unsigned char because std::tolower is undefined for negative values, which a
// plain char can hold for bytes above 0x7F.
std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// The result is a view into the caller's buffer, so it must not outlive that text. A text of
// blanks only comes back empty.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

// A socket bound to 127.0.0.1 on a port the system picks.
process::UniqueFd bound_loopback_socket(int& port) {
  process::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    throw std::runtime_error("bind failed");
  }
  // With port 0 the kernel chooses the port during bind, so the number has to be read back here,
  // in network byte order.
  socklen_t length = sizeof address;
  ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return fd;
}

// Waits for `fd` to be readable; false when the server is stopping.
bool wait_readable(int fd, int stop_fd) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
  while (true) {
    const int n = ::poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    // The stop pipe is checked first, so stopping wins when both descriptors are ready. Any
    // revents bit counts, because closing the write end of the pipe raises POLLHUP rather than
    // POLLIN.
    if (n < 0 || fds[1].revents != 0) return false;
    if (fds[0].revents != 0) return true;
  }
}

// Reads one request: its head, then as many body bytes as Content-Length says.
bool read_request(int fd, int stop_fd, HttpExchange& exchange) {
  std::string data;
  std::size_t head_end = std::string::npos;
  std::size_t body_length = 0;
  char buffer[16384];
  // Until the blank line is found the first test keeps the loop going. After that the total is
  // known: with head_end 50 and a Content-Length of 10, reading goes on until 50 + 4 + 10 = 64
  // bytes are in, the 4 being the blank line's CRLF CRLF.
  while (head_end == std::string::npos || data.size() < head_end + 4 + body_length) {
    if (!wait_readable(fd, stop_fd)) return false;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.append(buffer, static_cast<std::size_t>(n));
    // The head is parsed once. Later rounds only add body bytes, and parsing again would append
    // every header twice.
    if (head_end != std::string::npos) continue;
    // The search covers all the data so far, so a terminator split over two reads is still found.
    head_end = data.find("\r\n\r\n");
    if (head_end == std::string::npos) continue;
    std::string_view head(data.data(), head_end);
    std::size_t line_end = head.find("\r\n");
    const std::string_view request_line = head.substr(0, line_end);
    const std::size_t first_space = request_line.find(' ');
    // For "POST /v1 HTTP/1.1" the spaces are at 4 and 8, so the target is the 8 - 4 - 1 = 3
    // characters from position 5, "/v1".
    const std::size_t second_space = request_line.find(' ', first_space + 1);
    exchange.method = request_line.substr(0, first_space);
    exchange.target = request_line.substr(first_space + 1, second_space - first_space - 1);
    while (line_end != std::string_view::npos) {
      const std::size_t start = line_end + 2;
      // On the last header line this gives npos. The length computed from it is then huge, substr
      // cuts it to the end of the head, and the loop stops after that line.
      line_end = head.find("\r\n", start);
      const std::string_view line = head.substr(start, line_end - start);
      const std::size_t colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      exchange.headers.emplace_back(lower(trim(line.substr(0, colon))),
                                    std::string(trim(line.substr(colon + 1))));
    }
    const std::string length = exchange.header("content-length");
    body_length = length.empty() ? 0 : std::stoul(length);
  }
  // Bytes received beyond the declared length are dropped, since a connection carries only one
  // request.
  exchange.body = data.substr(head_end + 4, body_length);
  return true;
}

}  // namespace

bool HttpExchange::has_header(std::string_view name) const {
  // Stored names are already in lower case, so lowering the argument is enough for a match that
  // ignores case.
  const std::string key = lower(name);
  return std::ranges::any_of(headers, [&](const auto& h) { return h.first == key; });
}

std::string HttpExchange::header(std::string_view name) const {
  const std::string key = lower(name);
  // When a header is repeated, the first one received is returned.
  for (const auto& [n, value] : headers) {
    if (n == key) return value;
  }
  return {};
}

bool HttpReply::write(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise SIGPIPE
    // could end the whole test process. A send may take only part of the bytes, so the loop goes
    // on with the rest.
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void HttpReply::send(int status, std::string_view reason, std::string_view body,
                     const std::vector<std::pair<std::string, std::string>>& headers) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
  for (const auto& [name, value] : headers) head += name + ": " + value + "\r\n";
  head += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  write(head + std::string(body));
}

void HttpReply::start_stream(int status, std::string_view reason, std::string_view content_type) {
  // No Content-Length is sent, so the client reads the body until the connection ends, which
  // happens once the handler returns and serve() shuts down the sending side.
  write("HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) +
        "\r\nContent-Type: " + std::string(content_type) + "\r\nConnection: close\r\n\r\n");
}

void HttpReply::wait_for_close() {
  char buffer[4096];
  // Bytes that still arrive are read and discarded, because only a recv of 0 or an error shows
  // that the client has gone.
  while (wait_readable(fd_, stop_fd_)) {
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
  }
}

LoopbackHttpServer::LoopbackHttpServer(HttpHandler handler) : handler_(std::move(handler)) {
  listener_ = bound_loopback_socket(port_);
  if (::listen(listener_.get(), 16) != 0) throw std::runtime_error("listen failed");
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  stop_read_.reset(pipe_fds[0]);
  stop_write_.reset(pipe_fds[1]);
  // The thread starts last because its loop at once uses the listener and the stop pipe.
  acceptor_ = std::jthread([this] { accept_loop(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
  // Closing the pipe's writing end wakes every poll on its reading end.
  stop_write_.reset();
  // The acceptor is joined first, so no connection thread can be added once the list is taken.
  acceptor_.join();
  std::vector<std::jthread> connections;
  {
    std::scoped_lock lock(mutex_);
    // The threads are moved out and joined without the lock: one that is still in serve() may need
    // the mutex to store its request, and joining it under the lock would deadlock.
    connections.swap(connections_);
  }
  for (auto& c : connections) c.join();
}

std::string LoopbackHttpServer::origin() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

std::vector<HttpExchange> LoopbackHttpServer::requests() const {
  std::scoped_lock lock(mutex_);
  return requests_;
}

void LoopbackHttpServer::accept_loop() {
  while (wait_readable(listener_.get(), stop_read_.get())) {
    process::UniqueFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection) continue;
    std::scoped_lock lock(mutex_);
    // The new thread takes ownership of the connection, which lives until serve() returns.
    connections_.emplace_back([this, c = std::make_shared<process::UniqueFd>(std::move(
                                         connection))]() mutable { serve(std::move(*c)); });
  }
}

void LoopbackHttpServer::serve(process::UniqueFd connection) {
  HttpExchange exchange;
  // A request cut short by the client or by the stop is neither recorded nor passed to the
  // handler.
  if (!read_request(connection.get(), stop_read_.get(), exchange)) return;
  {
    std::scoped_lock lock(mutex_);
    // Recording comes before the handler, so a test can already see the request while the handler
    // is blocked.
    requests_.push_back(exchange);
  }
  HttpReply reply(connection.get(), stop_read_.get());
  handler_(exchange, reply);
  ::shutdown(connection.get(), SHUT_WR);
}

RefusingPort::RefusingPort() {
  // The socket is kept as a member so that the port stays reserved for as long as the object
  // lives.
  socket_ = bound_loopback_socket(port_);
}

std::string RefusingPort::origin() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

}  // namespace tovanix::testing
