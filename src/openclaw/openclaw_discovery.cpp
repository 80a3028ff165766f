/*
 * Builds the gateway's address and token from one JSON file under the user's home directory. The
 * path is checked for existence first, then the file is read whole under a size cap, parsed, and
 * searched for two optional members. A missing, unreadable, oversized or malformed file ends the
 * call with a text naming the path, while an absent or wrongly typed member only leaves its
 * default in place.
 */
#include "openclaw/openclaw_discovery.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <system_error>

#include "process/unique_fd.hpp"
#include "text/json_member.hpp"

namespace tovanix::openclaw {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::string_view kConfigDir = ".openclaw";
constexpr std::string_view kConfigFile = "openclaw.json";
constexpr std::string_view kGatewayUrl = "http://localhost:{}";
constexpr std::string_view kNotFound =
    "OpenClaw config not found at {}. Install OpenClaw and run `openclaw gateway start`.";
constexpr std::string_view kReadFailed = "Failed to read {}: {}";
constexpr std::string_view kInvalidJson = "Invalid JSON in {}: {}";
// OpenClaw's own file is a few hundred bytes; reading stops well before memory runs out.
constexpr std::size_t kMaxConfigBytes = 1024 * 1024;
constexpr std::string_view kTooLarge = "the file is larger than 1 MiB";

fs::path home_dir() {
  for (const char* name : {"HOME", "USERPROFILE"}) {
    if (const char* value = std::getenv(name)) return value;
  }
  return ".";
}

// The whole file, or the operating system's text, or kTooLarge.
std::expected<std::string, std::string> read_text(const fs::path& path) {
  const process::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::unexpected(std::system_category().message(errno));
  std::string text;
  char buffer[8192];
  while (true) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(std::system_category().message(errno));
    if (n == 0) return text;
    text.append(buffer, static_cast<std::size_t>(n));
    // Tested after the append, so the text passes the cap by at most one buffer before reading
    // stops; a file of exactly 1048576 bytes is still accepted.
    if (text.size() > kMaxConfigBytes) return std::unexpected(std::string(kTooLarge));
  }
}

using text::json_member;

}  // namespace

std::expected<OpenClawConfig, std::string> discover_openclaw() {
  const fs::path path = home_dir() / kConfigDir / kConfigFile;
  std::error_code status_error;
  // The error_code overload keeps a failed status call from throwing out of a function that
  // reports failures by value.
  if (!fs::exists(fs::status(path, status_error))) {
    return std::unexpected(fmt::format(fmt::runtime(kNotFound), path.string()));
  }
  auto text = read_text(path);
  if (!text)
    return std::unexpected(fmt::format(fmt::runtime(kReadFailed), path.string(), text.error()));
  json config;
  try {
    config = json::parse(*text);
  } catch (const json::exception& e) {
    // Also a number beyond a double (out_of_range), not only a syntax error.
    return std::unexpected(fmt::format(fmt::runtime(kInvalidJson), path.string(), e.what()));
  }
  OpenClawConfig result;
  std::uint64_t port = kDefaultGatewayPort;
  if (const json* p = json_member(config, {"gateway", "port"}); p && p->is_number_unsigned()) {
    port = p->get<std::uint64_t>();
  }
  if (const json* t = json_member(config, {"gateway", "auth", "token"}); t && t->is_string()) {
    result.token = t->get<std::string>();
  }
  result.url = fmt::format(fmt::runtime(kGatewayUrl), port);
  return result;
}

}  // namespace tovanix::openclaw
