#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "commands/command_table.hpp"

namespace tovanix::shell {

// Hands a URL to the desktop's default handler (the system browser, the mail program).
using OpenUrl = std::function<std::expected<void, std::string>(const std::string& url)>;

// Only web and mail links leave the app: file:, custom schemes and anything else that
// could start a local program are refused.
bool is_openable_url(std::string_view url);

// plugin:opener|open {url}.
void register_opener_plugin(commands::CommandTable& plugins, OpenUrl open);

}  // namespace tovanix::shell
