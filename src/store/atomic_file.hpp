#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tovanix::store {

// Replaces `path` with `contents` so that a crash at any moment leaves either the old
// file or the new one: a temporary file in the same directory is written, flushed to
// disk, renamed over the target, and the directory entry is flushed too. The file is
// readable by its owner only (it may hold keys while the credential store fails).
// Failure: a text naming what went wrong.
std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path,
                                                       std::string_view contents);

// The whole file; nothing (no error) when it does not exist.
std::expected<std::optional<std::string>, std::string> read_file_if_exists(
    const std::filesystem::path& path);

}  // namespace tovanix::store
