#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace tovanix::shell {

// Command-line options of the desktop program. The two test options exist only for the
// shell's own tests; nothing the user interface or a web page sends can set them.
struct ShellOptions {
  // --test-page FILE: serve FILE's folder on the app origin and load FILE;
  // --test-page http://127.0.0.1:PORT/...: load that loopback page (another origin).
  std::filesystem::path test_page_dir;
  std::string test_page_url;
  // --automation: let WebKitWebDriver drive the window (only with --test-page).
  bool automation = false;
  // For trial runs against a local service, given at run time so that one build serves
  // every port: --api-base-url ORIGIN, the service's address (the settings' default, and
  // allowed by the content security policy with its WebSocket form), and --ui-dir DIR, a
  // built user interface served in place of the embedded one.
  std::string api_base_url;
  std::filesystem::path ui_dir;
};

// "http://host:port" -> "ws://host:port", "https://…" -> "wss://…".
std::string websocket_origin(std::string_view origin);

std::expected<ShellOptions, std::string> parse_shell_options(const std::vector<std::string>& args);

}  // namespace tovanix::shell
