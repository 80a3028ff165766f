/*
 * Replaces a file so that a reader opening it finds either the old contents or the new ones, and
 * reads a file back with absence kept apart from failure. Writing goes through a temporary file in
 * the same directory: write, flush, close, rename, then flush the directory. An error up to the
 * rename leaves the old file as it was, and TempFile removes the partial one.
 */
#include "store/atomic_file.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "process/unique_fd.hpp"

namespace tovanix::store {

namespace {

using process::UniqueFd;

std::string failure(std::string_view what, const std::filesystem::path& path, int error) {
  return fmt::format("{} {}: {}", what, path.string(), std::strerror(error));
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // A write may take fewer bytes than asked: after 4 of 10, the loop goes on with the other 6.
    // The caller reads errno right after a false result.
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Removes the temporary file unless the rename took it.
class TempFile {
 public:
  explicit TempFile(std::filesystem::path path) : path_(std::move(path)) {}
  ~TempFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  // An empty path tells the destructor that there is nothing to remove.
  void keep() { path_.clear(); }

 private:
  std::filesystem::path path_;
};

}  // namespace

std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path,
                                                       std::string_view contents) {
  const std::filesystem::path dir = path.parent_path().empty() ? "." : path.parent_path();
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return std::unexpected(failure("cannot create directory", dir, ec.value()));

  std::string pattern = (dir / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));  // created with mode 0600
  if (!fd) return std::unexpected(failure("cannot create temporary file in", dir, errno));
  const std::filesystem::path temp(name.data());
  TempFile guard(temp);

  if (!write_all(fd.get(), contents)) return std::unexpected(failure("cannot write", temp, errno));
  // Without this flush before the rename, a crash could leave the final name pointing at
  // incomplete data.
  if (::fsync(fd.get()) != 0) return std::unexpected(failure("cannot flush", temp, errno));
  if (::close(fd.release()) != 0) return std::unexpected(failure("cannot close", temp, errno));
  // The new file brings its own 0600 mode, whatever the old one had.
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    return std::unexpected(failure("cannot replace", path, errno));
  }
  guard.keep();

  // The rename is durable only once the directory itself reaches the disk.
  UniqueFd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // From here an error is returned although path already holds the new contents.
  if (!dir_fd) return std::unexpected(failure("cannot open directory", dir, errno));
  if (::fsync(dir_fd.get()) != 0) return std::unexpected(failure("cannot flush", dir, errno));
  return {};
}

std::expected<std::optional<std::string>, std::string> read_file_if_exists(
    const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    // A missing file, or a missing directory on the way to it, is a normal result; an existing
    // empty file gives an empty text instead.
    if (errno == ENOENT) return std::optional<std::string>{};
    return std::unexpected(failure("cannot open", path, errno));
  }
  std::string contents;
  char buffer[8192];
  while (true) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(failure("cannot read", path, errno));
    if (n == 0) break;
    contents.append(buffer, static_cast<std::size_t>(n));
  }
  return std::optional<std::string>(std::move(contents));
}

}  // namespace tovanix::store
