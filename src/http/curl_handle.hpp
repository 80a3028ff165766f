#pragma once

#include <curl/curl.h>

#include <expected>
#include <memory>
#include <string>

namespace tovanix::http {

// One libcurl easy handle; cleaned up by its owner whatever path a request takes.
class CurlHandle {
 public:
  // Initialises libcurl once per process, then makes a handle; the library's text when
  // it cannot.
  static std::expected<CurlHandle, std::string> create();

  CURL* get() const { return handle_.get(); }

 private:
  struct Cleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
  };
  explicit CurlHandle(CURL* handle) : handle_(handle) {}

  std::unique_ptr<CURL, Cleanup> handle_;
};

// A list of request header lines, freed by its owner.
class CurlHeaderList {
 public:
  // False when libcurl could not take the line.
  bool append(const std::string& line);
  curl_slist* get() const { return list_.get(); }

 private:
  struct Free {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
  };
  std::unique_ptr<curl_slist, Free> list_;
};

}  // namespace tovanix::http
