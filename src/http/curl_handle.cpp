#include "http/curl_handle.hpp"

namespace tovanix::http {

namespace {
constexpr std::string_view kNoHandle = "could not create a libcurl handle";

CURLcode global_init() {
  // Once per process and before any thread makes a handle; never undone, since handles
  // may live until the process ends.
  static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
  return code;
}
}  // namespace

std::expected<CurlHandle, std::string> CurlHandle::create() {
  if (const CURLcode code = global_init(); code != CURLE_OK) {
    return std::unexpected(std::string(curl_easy_strerror(code)));
  }
  CURL* handle = curl_easy_init();
  if (handle == nullptr) return std::unexpected(std::string(kNoHandle));
  return CurlHandle(handle);
}

bool CurlHeaderList::append(const std::string& line) {
  curl_slist* longer = curl_slist_append(list_.get(), line.c_str());
  if (longer == nullptr) return false;
  // curl_slist_append returns the same head once the list exists.
  (void)list_.release();
  list_.reset(longer);
  return true;
}

}  // namespace tovanix::http
