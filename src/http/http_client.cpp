/*
 * Runs one HTTP exchange at a time on a libcurl easy handle that is kept between requests. `send`
 * checks the request, sets every option afresh and blocks in `curl_easy_perform`, while the
 * callbacks share one `Transfer` on its stack. Header lines build a pending head, which becomes
 * the final one at its closing blank line; body pieces then go to the sink with that head. The
 * progress callback ends the exchange on cancellation or when a wait for data lasts too long.
 * Afterwards `send` reads the flags in `Transfer` next to libcurl's code to tell a wanted stop
 * from a failure. `fetch` is `send` with a sink that gathers the body.
 */
#include "http/http_client.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <exception>

#include "http/curl_handle.hpp"

namespace tovanix::http {

namespace {

using Clock = std::chrono::steady_clock;

// Handed to libcurl through `data()`, so this must stay a whole literal: a view of part of one
// would not end in NUL.
constexpr std::string_view kAllowedProtocols = "http,https";
constexpr long kMaxRedirects = 10;
constexpr std::string_view kBadHeader = "the {} header is not valid in HTTP";
constexpr std::string_view kBadMethod = "the request method is not valid in HTTP";
constexpr std::string_view kWhitespace = " \t";

// The result is a view into `text` and lives no longer than it. For " a b " first is 1 and last is
// 3, so three characters from index 1 remain: "a b".
std::string_view trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kWhitespace);
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(kWhitespace);
  return text.substr(first, last - first + 1);
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

// Used for the method as well as header names. A blank, colon or line break is refused, so a name
// cannot bring its own value or a second line along.
bool is_token(std::string_view name) {
  constexpr std::string_view kTokenPunctuation = "!#$%&'*+-.^_`|~";
  return !name.empty() && std::ranges::all_of(name, [&](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) ||
           kTokenPunctuation.find(c) != std::string_view::npos;
  });
}

// A value that could end its header line early (line breaks, NUL) or carry other control
// characters would change the request; such a request is not sent.
bool is_field_value(std::string_view value) {
  // Compared as unsigned: where char is signed, a byte such as 0xC3 would be negative, count as
  // below 0x20 and be refused. Bytes from 0x80 up pass.
  return std::ranges::none_of(value, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && c != '\t') || byte == 0x7F;
  });
}

// What one exchange records while libcurl runs it.
struct Transfer {
  CURL* curl;
  // Both references are `send`'s own parameters, so they stay valid for as long as libcurl can
  // call back.
  const Request& request;
  const BodySink& sink;
  ResponseHead pending{};  // the head being received
  // Empty until a final head has ended or body data has begun; a failure carries it on, so the
  // caller can tell whether a response had started.
  std::optional<ResponseHead> head{};
  // Set when the sink returned false or threw. It marks libcurl's write error as one that
  // `write_callback` caused on purpose.
  bool stopped = false;
  std::exception_ptr sink_error{};
  bool connected = false;
  // libcurl reports each abort by the progress callback with the same code; this flag tells the
  // read limit from a cancellation.
  bool idle_timed_out = false;
  Clock::time_point last_activity = Clock::now();
  curl_off_t seen_down = 0;
  curl_off_t seen_up = 0;

  // A 3xx answer without a Location header, such as a 304, leads nowhere and therefore counts as
  // final even while redirects are followed.
  bool followed(const ResponseHead& h) const {
    return request.follow_redirects && h.status >= 300 && h.status <= 399 &&
           h.header("location").has_value();
  }
};

void on_header_line(Transfer& t, std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  // Each status line starts an empty head, so headers of a redirect or an informational answer do
  // not leak into the next one.
  if (line.starts_with("HTTP/")) {
    t.pending = ResponseHead{};
    const std::size_t space = line.find(' ');
    if (space != std::string_view::npos) {
      long status = 0;
      // For "HTTP/1.1 404 Not Found" the three characters after the first blank give 4, 40, 404.
      // Without digits the status stays 0 and the head is not taken as final.
      for (const char c : line.substr(space + 1, 3)) {
        if (c < '0' || c > '9') break;
        status = status * 10 + (c - '0');
      }
      t.pending.status = status;
    }
  } else if (line.empty()) {
    // The end of a head: informational answers and followed redirects are not final.
    if (t.pending.status >= 200 && !t.followed(t.pending)) t.head = t.pending;
  } else if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
    // Split at the first colon only, so a value with colons of its own, such as a URL, stays
    // whole.
    t.pending.headers.push_back(
        {std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
  }
}

// libcurl's data has no closing NUL, so its length comes from size * count. The same number must
// be returned, as any other count makes libcurl fail the transfer.
std::size_t header_callback(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  t.last_activity = Clock::now();
  on_header_line(t, std::string_view(data, size * count));
  return size * count;
}

std::size_t write_callback(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  t.last_activity = Clock::now();
  // The sink is owed a head with every piece, so the pending one stands in when no final head was
  // recorded.
  if (!t.head) t.head = t.pending;
  if (t.stopped) return 0;
  try {
    if (!t.sink(*t.head, std::string_view(data, size * count))) {
      t.stopped = true;
      return 0;  // libcurl ends the transfer
    }
  } catch (...) {
    // An exception must not cross libcurl: it ends the transfer and is raised again once
    // libcurl has returned.
    t.sink_error = std::current_exception();
    t.stopped = true;
    return 0;
  }
  return size * count;
}

// Called once a connection is made or reused, just before the request goes out: from
// here the read limit applies.
int prereq_callback(void* user, char*, char*, int, int) {
  auto& t = *static_cast<Transfer*>(user);
  t.connected = true;
  t.last_activity = Clock::now();
  return CURL_PREREQFUNC_OK;
}

// The read limit: each wait for data, restarted by every piece that moves.
int progress_callback(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
  auto& t = *static_cast<Transfer*>(user);
  // Asked before the connection test below, so a stop also works while still connecting. The
  // exchange then fails with kind `Other`.
  if (t.request.cancelled && t.request.cancelled()) return 1;  // abort the transfer
  const auto now = Clock::now();
  if (!t.connected || down != t.seen_down || up != t.seen_up) {
    t.seen_down = down;
    t.seen_up = up;
    if (!t.connected) t.last_activity = now;
    return 0;
  }
  // The wait must exceed the limit: with 5000 ms, a call exactly 5000 ms after the last activity
  // passes and a later one aborts. The limit is noticed only when libcurl next calls in.
  if (t.request.limits.read_idle && now - t.last_activity > *t.request.limits.read_idle) {
    t.idle_timed_out = true;
    return 1;  // abort the transfer
  }
  return 0;
}

// Name lookup and the TLS handshake count as connecting. Codes not listed, among them a cancelled
// exchange or too many redirects, become `Other`.
FailureKind kind_of(CURLcode code, bool connected) {
  switch (code) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
      return FailureKind::Connect;
    case CURLE_OPERATION_TIMEDOUT:
      // Timed out before any connection was made: the connection could not be made.
      return connected ? FailureKind::Timeout : FailureKind::Connect;
    default:
      return FailureKind::Other;
  }
}

std::optional<Failure> check_request(const Request& request) {
  if (!is_token(request.method)) return Failure{FailureKind::Other, std::string(kBadMethod), {}};
  for (const Header& h : request.headers) {
    if (!is_token(h.name) || !is_field_value(h.value)) {
      // The name only: the value may be a key.
      return Failure{FailureKind::Other, fmt::format(fmt::runtime(kBadHeader), h.name), {}};
    }
  }
  return std::nullopt;
}

// libcurl takes 0 as "use the default", not as "at once", so limits of 0 or below become 1 ms.
long as_millis(Millis limit) {
  return static_cast<long>(std::max<Millis::rep>(limit.count(), 1));
}

}  // namespace

std::optional<std::string> ResponseHead::header(std::string_view name) const {
  for (const Header& h : headers) {
    if (equal_ignoring_case(h.name, name)) return h.value;
  }
  return std::nullopt;
}

std::expected<HttpClient, std::string> HttpClient::create() {
  auto handle = CurlHandle::create();
  if (!handle) return std::unexpected(handle.error());
  return HttpClient(std::make_unique<CurlHandle>(std::move(*handle)));
}

// Defined here with the other special members because `CurlHandle` is only declared in the header,
// and destroying the `unique_ptr` needs the complete type. A client that was moved from holds no
// handle and must not send.
HttpClient::HttpClient(std::unique_ptr<CurlHandle> handle) : handle_(std::move(handle)) {}
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

std::expected<ResponseHead, Failure> HttpClient::send(const Request& request,
                                                      const BodySink& sink) {
  if (auto invalid = check_request(request)) return std::unexpected(std::move(*invalid));
  CURL* curl = handle_->get();
  // Drops the options of the previous call, whose pointers led into a stack frame that is gone.
  // Live connections survive the reset and can be reused.
  curl_easy_reset(curl);

  // libcurl keeps only a pointer to this list, so it must outlive `curl_easy_perform`; the same
  // holds for `transfer` and `error_text`.
  CurlHeaderList headers;
  for (const Header& h : request.headers) {
    if (!headers.append(h.name + ": " + h.value)) {
      return std::unexpected(
          Failure{FailureKind::Other, curl_easy_strerror(CURLE_OUT_OF_MEMORY), {}});
    }
  }
  // No "Expect: 100-continue" round trip before a body.
  if (!headers.append("Expect:")) {
    return std::unexpected(
        Failure{FailureKind::Other, curl_easy_strerror(CURLE_OUT_OF_MEMORY), {}});
  }

  Transfer transfer{.curl = curl, .request = request, .sink = sink};
  char error_text[CURL_ERROR_SIZE] = {};

  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  // Only web addresses: an address from outside never reads a local file or speaks
  // another protocol, not even through a redirect.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, kAllowedProtocols.data());
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols.data());
  // Keeps libcurl from using signals for its timeouts, which would affect the whole process when
  // several threads run.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  if (request.method == "GET") {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
  } else {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  // A POST with an empty body still sets its size and data; otherwise libcurl would try to read
  // the body through its read callback, by default from standard input.
  if (!request.body.empty() || request.method == "POST") {
    // With the size given, a body containing NUL bytes goes out whole. The bytes are not copied,
    // so `request.body` must stay unchanged until the transfer ends.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
  }
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
  if (request.limits.connect) {
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, as_millis(*request.limits.connect));
  }
  if (request.limits.total) {
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, as_millis(*request.limits.total));
  }
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, header_callback);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_callback);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, prereq_callback);
  curl_easy_setopt(curl, CURLOPT_PREREQDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, progress_callback);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
  // Progress calls are off by default; without this line neither cancellation nor the read limit
  // would work.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);

  const CURLcode code = curl_easy_perform(curl);
  // The handle outlives this call but `error_text` does not, so the pointer is taken back before
  // any return or throw below.
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  if (transfer.sink_error) std::rethrow_exception(transfer.sink_error);
  // A write error counts as success only if the sink asked for it.
  if (code == CURLE_OK || (code == CURLE_WRITE_ERROR && transfer.stopped)) {
    if (!transfer.head) transfer.head = transfer.pending;
    return *transfer.head;
  }
  Failure failure;
  failure.head = transfer.head;
  if (transfer.idle_timed_out) {
    failure.kind = FailureKind::Timeout;
    failure.text = curl_easy_strerror(CURLE_OPERATION_TIMEDOUT);
  } else {
    failure.kind = kind_of(code, transfer.connected);
    failure.text = error_text[0] != '\0' ? std::string(error_text) : curl_easy_strerror(code);
  }
  return std::unexpected(std::move(failure));
}

std::expected<HttpClient::Response, Failure> HttpClient::fetch(const Request& request,
                                                               std::size_t max_body) {
  std::string body;
  auto head = send(request, [&](const ResponseHead&, std::string_view piece) {
    // With `max_body` 10 and 8 bytes held, a piece of 5 adds 2 and reading stops. The body never
    // exceeds the limit, so the subtraction cannot wrap. A body cut here looks the same as one of
    // exactly that length.
    body.append(piece.substr(0, max_body - body.size()));
    return body.size() < max_body;
  });
  if (!head) return std::unexpected(std::move(head.error()));
  return Response{std::move(*head), std::move(body)};
}

}  // namespace tovanix::http
