#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

namespace tovanix::shell {

struct FetchLimits {
  std::chrono::seconds connect{15};
  std::chrono::seconds total{600};  // a whole download
  std::size_t max_bytes = 512u << 20;
};

// Bytes so far and the total when the server said it.
using FetchProgress =
    std::function<void(std::uint64_t received, std::optional<std::uint64_t> total)>;

// GET over http or https (redirects followed, within those two schemes), the whole body.
// Failure: the client library's text or the HTTP status.
std::expected<std::string, std::string> fetch_url(const std::string& url, const FetchLimits& limits,
                                                  const FetchProgress& progress = {});

}  // namespace tovanix::shell
