#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "process/unique_fd.hpp"

namespace tovanix::process {

// Wakes a blocked reader from another thread (an eventfd).
class Canceller {
 public:
  Canceller();
  void cancel();
  int fd() const { return fd_.get(); }

 private:
  UniqueFd fd_;
};

// Reads lines from a pipe, up to 64 KiB at a time, with a time limit on each wait.
// Lines come without their line feed and without a carriage return before it; a last
// line without a line feed still counts as a line.
class LineReader {
 public:
  enum class Status { Line, End, Timeout, Cancelled };

  explicit LineReader(UniqueFd fd, const Canceller* canceller = nullptr)
      : fd_(std::move(fd)), canceller_(canceller) {}

  // Waits for the next line, at most `timeout` (forever when absent). A read error counts
  // as the end of the stream.
  Status next_line(std::string& line, std::optional<std::chrono::milliseconds> timeout);

  // Reads and throws away everything up to the end of the stream (or a cancel), without
  // holding any of it: a writer that goes on talking never blocks on a full pipe.
  void discard_rest();

  void close() { fd_.reset(); }

  // Whether next_line would return a line without waiting: one is buffered already.
  bool line_ready() const;

 private:
  bool take_buffered_line(std::string& line);
  enum class Fill { Data, End, Timeout, Cancelled };
  Fill fill(std::optional<std::chrono::steady_clock::time_point> deadline);
  void drop_taken();

  UniqueFd fd_;
  const Canceller* canceller_;
  std::string buffer_;
  std::size_t start_ = 0;    // where the first line not yet taken begins
  std::size_t scanned_ = 0;  // bytes of buffer_ already known to hold no line feed
  bool ended_ = false;
};

}  // namespace tovanix::process
