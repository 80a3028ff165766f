/*
 * Reads the command line from left to right into ShellOptions and stops at the first error. An
 * option with a value takes the next argument, whatever it looks like, and checks it on the spot.
 * Rules between options wait until the loop is done. websocket_origin() derives the second address
 * needed when the service's origin is replaced.
 */
#include "shell/shell_options.hpp"

#include <fmt/format.h>

#include "shell/app_origin.hpp"

namespace tovanix::shell {

namespace {
// Each prefix ends with the colon before the port, so a loopback address without an explicit port
// does not match and is then tried as a file.
bool is_loopback_http(std::string_view url) {
  for (std::string_view prefix : {"http://127.0.0.1:", "http://localhost:", "http://[::1]:"}) {
    if (url.starts_with(prefix)) return true;
  }
  return false;
}
}  // namespace

std::expected<ShellOptions, std::string> parse_shell_options(const std::vector<std::string>& args) {
  ShellOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--automation") {
      options.automation = true;
    } else if (arg == "--api-base-url") {
      if (i + 1 >= args.size())
        return std::unexpected(std::string("--api-base-url needs an origin"));
      options.api_base_url = args[++i];
      while (options.api_base_url.ends_with('/')) options.api_base_url.pop_back();
      const bool web = options.api_base_url.starts_with("http://") ||
                       options.api_base_url.starts_with("https://");
      // The origin ends up in the content security policy, where a space separates sources, a
      // semicolon ends a directive and quotes mark keywords.
      if (!web || options.api_base_url.find_first_of(" ;'\"") != std::string::npos) {
        return std::unexpected(fmt::format("--api-base-url {} is not an http(s) origin", args[i]));
      }
    } else if (arg == "--ui-dir") {
      if (i + 1 >= args.size()) return std::unexpected(std::string("--ui-dir needs a folder"));
      std::error_code ec;
      options.ui_dir = std::filesystem::absolute(args[++i], ec);
      // absolute() does not look at the disk, so this check does. Its own ec is tested first
      // because the second call overwrites it.
      if (ec || !std::filesystem::is_regular_file(options.ui_dir / "index.html", ec)) {
        return std::unexpected(fmt::format("--ui-dir {} holds no index.html", args[i]));
      }
    } else if (arg == "--test-page") {
      if (i + 1 >= args.size()) return std::unexpected(std::string("--test-page needs a page"));
      const std::string page = args[++i];
      if (is_loopback_http(page)) {
        options.test_page_url = page;
        continue;
      }
      std::error_code ec;
      const auto file = std::filesystem::absolute(page, ec);
      if (ec || !std::filesystem::is_regular_file(file, ec)) {
        return std::unexpected(fmt::format("test page {} is not a file or a loopback URL", page));
      }
      options.test_page_dir = file.parent_path();
      // /tmp/t/a.html gives the folder /tmp/t and the app origin followed by "/a.html".
      options.test_page_url = std::string(kAppOrigin) + "/" + file.filename().string();
    } else {
      return std::unexpected(fmt::format("unknown option {}", arg));
    }
  }
  // Checked after the loop so that the two options may come in either order.
  if (options.automation && options.test_page_url.empty()) {
    return std::unexpected(std::string("--automation is only for tests: it needs --test-page"));
  }
  return options;
}

std::string websocket_origin(std::string_view origin) {
  if (origin.starts_with("https://")) return "wss://" + std::string(origin.substr(8));
  if (origin.starts_with("http://")) return "ws://" + std::string(origin.substr(7));
  return std::string(origin);
}

}  // namespace tovanix::shell
