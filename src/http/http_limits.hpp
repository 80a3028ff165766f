#pragma once

#include <chrono>
#include <optional>

namespace tovanix::http {

using Millis = std::chrono::milliseconds;

// Time limits of one exchange; an absent limit does not apply.
struct Limits {
  std::optional<Millis> connect{};    // establishing the connection
  std::optional<Millis> read_idle{};  // each wait for data once connected
  std::optional<Millis> total{};      // the whole exchange, body included
};

}  // namespace tovanix::http
