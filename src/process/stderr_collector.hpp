#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "process/line_reader.hpp"
#include "process/unique_fd.hpp"

namespace tovanix::process {

// Collects a process's standard error on its own thread: line by line, each line and a
// line feed, keeping nothing after the line that takes the text past `limit` bytes. It
// reads to the end of the stream all the same.
class StderrCollector {
 public:
  static constexpr std::size_t kDefaultLimit = 3999;

  explicit StderrCollector(UniqueFd fd, std::size_t limit = kDefaultLimit);
  ~StderrCollector();  // stops reading and joins
  StderrCollector(const StderrCollector&) = delete;
  StderrCollector& operator=(const StderrCollector&) = delete;

  // The collected text once the stream has ended, waiting at most `wait`. A process that
  // left a child holding the stream open must not stall the run: past the wait, or once
  // `stop` (when given) is signalled, reading stops and the text so far is returned.
  std::string take(std::chrono::milliseconds wait, const Canceller* stop = nullptr);

 private:
  void collect(UniqueFd fd, std::size_t limit);

  Canceller canceller_;
  Canceller done_;  // signalled by the reading thread when it has finished
  std::mutex mutex_;
  std::string text_;
  std::jthread thread_;
};

}  // namespace tovanix::process
