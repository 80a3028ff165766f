#pragma once

#include <expected>
#include <string>

namespace tovanix::shell {

// Opens a URL with the desktop's default handler (GIO: the default browser or mail
// program). The caller checks the scheme first.
std::expected<void, std::string> open_with_desktop(const std::string& url);

}  // namespace tovanix::shell
