/*
 * Turns the bytes of a descriptor into lines, with a deadline and a way to be woken from another
 * thread. next_line first serves what is already buffered and calls fill only when no complete
 * line is left; fill polls, reads one chunk and reports what happened. Two offsets into the shared
 * buffer save moving it for each line and searching the same bytes twice. After the stream has
 * ended, a remaining piece without a line feed is handed out before the end is reported.
 */
#include "process/line_reader.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>

namespace tovanix::process {

namespace {
// A pipe's whole default capacity, so that a busy writer is read in few calls.
constexpr std::size_t kReadChunk = 65536;
}  // namespace

Canceller::Canceller() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void Canceller::cancel() {
  // Nothing here reads the counter back, so the descriptor stays readable and a cancel lasts:
  // later polls see it too.
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(fd_.get(), &one, sizeof one);
}

bool LineReader::take_buffered_line(std::string& line) {
  const std::size_t newline = buffer_.find('\n', std::max(start_, scanned_));
  if (newline == std::string::npos) {
    scanned_ = buffer_.size();
    return false;
  }
  std::size_t end = newline;
  // The bound keeps an empty line from looking at a byte before its own start.
  if (end > start_ && buffer_[end - 1] == '\r') --end;
  line.assign(buffer_, start_, end - start_);
  // The taken lines are dropped from the buffer only before the next read, not one by one.
  start_ = newline + 1;
  return true;
}

bool LineReader::line_ready() const {
  return buffer_.find('\n', std::max(start_, scanned_)) != std::string::npos ||
         ((ended_ || !fd_) && start_ < buffer_.size());
}

LineReader::Fill LineReader::fill(std::optional<std::chrono::steady_clock::time_point> deadline) {
  while (true) {
    std::array<pollfd, 2> fds{pollfd{fd_.get(), POLLIN, 0},
                              pollfd{canceller_ ? canceller_->fd() : -1, POLLIN, 0}};
    int wait_ms = -1;
    if (deadline) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          *deadline - std::chrono::steady_clock::now());
      // A deadline already past becomes a wait of 0, so poll still looks once and waiting data
      // wins over a timeout.
      wait_ms = static_cast<int>(std::max<long long>(left.count(), 0));
    }
    const int rc = ::poll(fds.data(), canceller_ ? 2 : 1, wait_ms);
    if (rc < 0) {
      if (errno == EINTR) continue;
      return Fill::End;
    }
    if (rc == 0) return Fill::Timeout;
    // Tested before the data, so a cancel wins when both are ready.
    if (canceller_ && (fds[1].revents & POLLIN)) return Fill::Cancelled;
    drop_taken();
    ssize_t n = 0;
    const std::size_t kept = buffer_.size();
    // The returned count becomes the new size, so a failed read leaves the buffer at its kept
    // bytes.
    buffer_.resize_and_overwrite(kept + kReadChunk, [&](char* data, std::size_t) {
      n = ::read(fd_.get(), data + kept, kReadChunk);
      return kept + static_cast<std::size_t>(std::max<ssize_t>(n, 0));
    });
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return Fill::End;
    return Fill::Data;
  }
}

void LineReader::drop_taken() {
  buffer_.erase(0, start_);
  // With start_ 10 and scanned_ 25, 15 searched bytes remain; a start_ beyond scanned_ gives 0
  // instead of wrapping around.
  scanned_ -= std::min(scanned_, start_);
  start_ = 0;
}

void LineReader::discard_rest() {
  buffer_.clear();
  start_ = 0;
  scanned_ = 0;
  while (!ended_ && fd_) {
    switch (fill(std::nullopt)) {
      case Fill::Data:
        buffer_.clear();
        break;
      case Fill::End:
        ended_ = true;
        break;
      case Fill::Timeout:
      case Fill::Cancelled:
        return;
    }
  }
}

LineReader::Status LineReader::next_line(std::string& line,
                                         std::optional<std::chrono::milliseconds> timeout) {
  std::optional<std::chrono::steady_clock::time_point> deadline;
  // Fixed once, so several partial reads share one time limit.
  if (timeout) deadline = std::chrono::steady_clock::now() + *timeout;
  while (true) {
    if (take_buffered_line(line)) return Status::Line;
    if (ended_ || !fd_) {
      drop_taken();
      if (buffer_.empty()) return Status::End;
      line = std::move(buffer_);
      buffer_.clear();
      scanned_ = 0;
      return Status::Line;
    }
    switch (fill(deadline)) {
      case Fill::Data:
        break;
      case Fill::End:
        ended_ = true;
        break;
      case Fill::Timeout:
        return Status::Timeout;
      case Fill::Cancelled:
        return Status::Cancelled;
    }
  }
}

}  // namespace tovanix::process
