#include "shell/shell_options.hpp"

#include <fmt/format.h>

#include "shell/app_origin.hpp"

namespace tovanix::shell {

namespace {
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
      options.test_page_url = std::string(kAppOrigin) + "/" + file.filename().string();
    } else {
      return std::unexpected(fmt::format("unknown option {}", arg));
    }
  }
  if (options.automation && options.test_page_url.empty()) {
    return std::unexpected(std::string("--automation is only for tests: it needs --test-page"));
  }
  return options;
}

}  // namespace tovanix::shell
