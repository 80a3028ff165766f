#pragma once

#include <string_view>

namespace tovanix::app {

inline constexpr std::string_view kProductName = "Tovanix";
extern const std::string_view kVersion;
// Also the credential store's service name and the name of the data directory.
extern const std::string_view kAppIdentifier;

}  // namespace tovanix::app
