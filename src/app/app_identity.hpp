#pragma once

#include <string_view>

namespace tovanix::app {

inline constexpr std::string_view kProductName = "Tovanix";
inline constexpr std::string_view kVersion = TOVANIX_VERSION;
// Also the credential store's service name and the name of the data directory.
inline constexpr std::string_view kAppIdentifier = TOVANIX_APP_IDENTIFIER;

}  // namespace tovanix::app
