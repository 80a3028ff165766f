/*
 * Runs an update in two calls: check fetches the manifest and keeps a newer release in found_, and
 * download_and_install copies that record, fetches its bytes, verifies them and hands them to
 * replace_executable. The mutex guards found_ only; network and disk work happen outside it, so a
 * slow download does not block a check. The install does not fetch the manifest again.
 */
#include "shell/updater/updater.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "shell/updater/release_signature.hpp"
#include "shell/updater/version.hpp"

namespace tovanix::shell {

namespace {

constexpr std::string_view kNoKey = "the updater has no public key configured";
constexpr std::string_view kNoEndpoint = "the updater has no endpoint configured";
constexpr std::string_view kNothingFound = "no update was found by the last check";

// Limits of the manifest fetch: a small document.
constexpr std::size_t kManifestMaxBytes = 1u << 20;

std::string os_text(std::string_view what, const std::filesystem::path& path, int err) {
  return fmt::format("{} {}: {}", what, path.string(), std::strerror(err));
}

// Owns one descriptor and closes it on every return path; -1 means it owns nothing.
class FdCloser {
 public:
  explicit FdCloser(int fd) : fd_(fd) {}
  ~FdCloser() {
    if (fd_ >= 0) ::close(fd_);
  }
  int release() { return std::exchange(fd_, -1); }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::expected<void, std::string> replace_executable(const std::filesystem::path& target,
                                                    std::string_view bytes) {
  const auto dir = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
  // The temporary file sits in the target's own directory because rename cannot cross file
  // systems. For /opt/app/tool the pattern is /opt/app/.tool.update-XXXXXX; mkostemp overwrites
  // the X's in place, so temp is built only after that call.
  std::string pattern = (dir / ("." + target.filename().string() + ".update-XXXXXX")).string();
  FdCloser fd(::mkostemp(pattern.data(), O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(os_text("cannot create a file in", dir, errno));
  const std::filesystem::path temp(pattern);
  bool renamed = false;
  // Holds references, so temp and renamed must be declared before it. Each early return below then
  // removes the partial file.
  struct Cleanup {
    const std::filesystem::path& path;
    bool& renamed;
    ~Cleanup() {
      if (!renamed) ::unlink(path.c_str());
    }
  } cleanup{temp, renamed};

  for (std::string_view rest = bytes; !rest.empty();) {
    const ssize_t n = ::write(fd.get(), rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::unexpected(os_text("cannot write", temp, errno));
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  // mkostemp creates the file with mode 0600, so the execute bits must be set before the rename
  // exposes it.
  if (::fchmod(fd.get(), 0755) != 0) return std::unexpected(os_text("cannot chmod", temp, errno));
  if (::fsync(fd.get()) != 0) return std::unexpected(os_text("cannot flush", temp, errno));
  if (::close(fd.release()) != 0) return std::unexpected(os_text("cannot close", temp, errno));
  // The rename swaps the directory entry, so a process still running the old program keeps its own
  // file.
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    return std::unexpected(os_text("cannot replace", target, errno));
  }
  renamed = true;
  // The new program is already in place here, so a directory that cannot be opened or flushed does
  // not turn the install into a failure.
  if (FdCloser dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir_fd.get() >= 0) {
    ::fsync(dir_fd.get());
  }
  return {};
}

std::expected<std::optional<UpdateInfo>, std::string> Updater::check() {
  if (config_.endpoint.empty()) return std::unexpected(std::string(kNoEndpoint));
  if (config_.public_key.empty()) return std::unexpected(std::string(kNoKey));
  FetchLimits limits = config_.limits;
  // The configured limit can lower the manifest cap but not raise it: the default 512 MiB becomes
  // 1 MiB.
  limits.max_bytes = std::min(limits.max_bytes, kManifestMaxBytes);
  auto text = fetch_url(config_.endpoint, limits);
  if (!text)
    return std::unexpected(fmt::format("cannot fetch the release manifest: {}", text.error()));
  auto manifest = parse_release_manifest(*text, config_.platform);
  if (!manifest) return std::unexpected(std::move(manifest.error()));

  std::scoped_lock lock(mutex_);
  if (!is_newer_version(manifest->version, config_.current_version)) {
    // Forgets a release stored by an earlier check, so a later install cannot pick it up.
    found_.reset();
    return std::optional<UpdateInfo>();
  }
  found_ = *manifest;
  return UpdateInfo{manifest->version, manifest->notes, manifest->pub_date};
}

std::expected<void, std::string> Updater::download_and_install(const FetchProgress& progress) {
  std::optional<ReleaseManifest> release;
  {
    std::scoped_lock lock(mutex_);
    // Works on a copy, so a check running meanwhile cannot change the url or signature in use.
    release = found_;
  }
  if (!release) return std::unexpected(std::string(kNothingFound));
  if (config_.public_key.empty()) return std::unexpected(std::string(kNoKey));
  auto bytes = fetch_url(release->url, config_.limits, progress);
  if (!bytes) return std::unexpected(fmt::format("cannot download the update: {}", bytes.error()));
  if (auto verified = verify_release_signature(*bytes, release->signature, config_.public_key);
      !verified) {
    return std::unexpected(std::move(verified.error()));
  }
  return replace_executable(config_.target, *bytes);
}

}  // namespace tovanix::shell
