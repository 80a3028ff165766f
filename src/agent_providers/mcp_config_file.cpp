/*
 * Writes the small JSON file that tells a command-line agent where an HTTP tool server is and
 * which bearer key to send it. write() makes the folder, takes the name from file_name() and the
 * text from content(), and returns the path for the command line. A failed system call comes back
 * as error text in the result.
 */
#include "agent_providers/mcp_config_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "app/window.hpp"
#include "process/unique_fd.hpp"

namespace tovanix::agent_providers {

namespace {
constexpr std::size_t kMaxIdChars = 64;
constexpr std::string_view kMcpDir = "mcp";
}  // namespace

std::string McpConfigFile::file_name(std::string_view response_id) {
  std::string kept;
  for (const char c : response_id) {
    if (kept.size() == kMaxIdChars) break;
    // Other characters are dropped, not replaced, so no slash or dot of the id reaches the name:
    // "../a_b" gives "run-ab.json".
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-') {
      kept += c;
    }
  }
  return "run-" + kept + ".json";
}

std::string McpConfigFile::content(std::string_view api_base_url, std::string_view network_key) {
  // Trailing slashes go first, so a base ending in "//" still gets a single slash before "mcp".
  std::string_view base = api_base_url;
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  // nlohmann::json keeps object keys sorted, which is the order the file needs.
  nlohmann::json server = {
      {"headers", {{"Authorization", "Bearer " + std::string(network_key)}}},
      {"type", "http"},
      {"url", std::string(base) + "/mcp"},
  };
  const nlohmann::json root = {{"mcpServers", {{"tovanix", server}}}};
  // With the replace handler, bytes that are not valid UTF-8 become replacement characters; the
  // default handler would throw.
  return root.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::expected<std::filesystem::path, std::string> McpConfigFile::write(
    const app::Window& window, std::string_view response_id, std::string_view api_base_url,
    std::string_view network_key) {
  auto data_dir = window.app_local_data_dir();
  if (!data_dir) return std::unexpected(data_dir.error());
  const std::filesystem::path dir = *data_dir / kMcpDir;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return std::unexpected(ec.message());

  const std::filesystem::path path = dir / file_name(response_id);
  const std::string body = content(api_base_url, network_key);
  process::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!fd) return std::unexpected(std::string(std::strerror(errno)));
  // A file left over from an earlier run may carry wider bits; the key must not.
  if (::fchmod(fd.get(), 0600) != 0) return std::unexpected(std::string(std::strerror(errno)));
  std::string_view rest = body;
  // One write() may take only part of the bytes, so the remainder is offered again; a call
  // interrupted by a signal is repeated.
  while (!rest.empty()) {
    const ssize_t n = ::write(fd.get(), rest.data(), rest.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(std::string(std::strerror(errno)));
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  return path;
}

}  // namespace tovanix::agent_providers
