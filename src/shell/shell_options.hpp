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
};

std::expected<ShellOptions, std::string> parse_shell_options(const std::vector<std::string>& args);

}  // namespace tovanix::shell
