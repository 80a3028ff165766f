/*
 * Downloads one URL into memory with libcurl, blocking the calling thread until it ends.
 * fetch_url() sets up a handle and a Transfer on its stack; during the transfer curl calls
 * on_data() to collect the body and on_progress() to report to the caller, both through a pointer
 * to that Transfer. Size, transport and HTTP status failures each come back as text, and a body is
 * returned only for a 2xx status.
 */
#include "shell/updater/release_fetch.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <memory>

namespace tovanix::shell {

namespace {

struct CurlFree {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

// State shared by the two callbacks. progress points at the caller's function, which stays alive
// because fetch_url() does not return before the transfer ends.
struct Transfer {
  std::string body;
  std::size_t max_bytes;
  const FetchProgress* progress;
  bool too_large = false;
};

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  // Tested before appending, so the body never exceeds the limit. With max_bytes 10 and 6 held, a
  // chunk of 4 fits exactly; one of 5 is refused whole.
  if (t.body.size() + n > t.max_bytes) {
    t.too_large = true;
    return 0;  // ends the transfer
  }
  t.body.append(data, n);
  return n;
}

int on_progress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  // The caller's function may be empty, and nothing is reported before the first byte. curl gives
  // a total of 0 when the size is unknown, which becomes nullopt.
  if (t.progress && *t.progress && now > 0) {
    (*t.progress)(static_cast<std::uint64_t>(now),
                  total > 0 ? std::optional<std::uint64_t>(total) : std::nullopt);
  }
  return 0;
}

}  // namespace

std::expected<std::string, std::string> fetch_url(const std::string& url, const FetchLimits& limits,
                                                  const FetchProgress& progress) {
  // A function-local static runs the global set-up once, even with several threads calling. A
  // failure is remembered too, so later calls fail without another try.
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!initialised) return std::unexpected(std::string("the HTTP client could not start"));
  std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
  if (!curl) return std::unexpected(std::string("the HTTP client could not start"));

  Transfer transfer{{}, limits.max_bytes, &progress};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirect targets have their own list, so a redirect to another scheme also fails.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  // Keeps curl from using signals for timeouts, which would be unsound in a program with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(std::chrono::milliseconds(limits.connect).count()));
  // Covers the whole transfer, connecting and redirects included.
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS,
                   static_cast<long>(std::chrono::milliseconds(limits.total).count()));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
  // curl calls the progress function only when this is 0.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "Tovanix-updater");

  const CURLcode code = curl_easy_perform(c);
  // Comes before the code check: the 0 returned by on_data() makes curl report a general write
  // error, which would hide the real cause.
  if (transfer.too_large) {
    return std::unexpected(fmt::format("the download is larger than {} bytes", limits.max_bytes));
  }
  if (code != CURLE_OK) return std::unexpected(std::string(curl_easy_strerror(code)));
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // curl counts a 404 as a completed transfer, so the status is checked separately. After
  // redirects it is that of the last response.
  if (status < 200 || status > 299) return std::unexpected(fmt::format("HTTP status {}", status));
  // A member is not moved implicitly on return; without std::move the whole body would be copied.
  return std::move(transfer.body);
}

}  // namespace tovanix::shell
