#include "process/stderr_collector.hpp"

#include "text/utf8.hpp"

namespace tovanix::process {

StderrCollector::StderrCollector(UniqueFd fd, std::size_t limit)
    : done_future_(done_.get_future()),
      thread_([this, fd = std::move(fd), limit]() mutable { collect(std::move(fd), limit); }) {}

StderrCollector::~StderrCollector() {
  canceller_.cancel();
  // thread_ joins here; the canceller wakes it if it is blocked on the pipe.
}

void StderrCollector::collect(UniqueFd fd, std::size_t limit) {
  LineReader reader(std::move(fd), &canceller_);
  std::string line;
  while (reader.next_line(line, std::nullopt) == LineReader::Status::Line) {
    std::scoped_lock lock(mutex_);
    text_ += text::utf8_lossy(line);
    const bool over = text_.size() > limit;
    text_ += '\n';
    if (over) break;
  }
  // Past the limit the rest is read and dropped rather than the pipe closed: an agent
  // that keeps logging would otherwise die of SIGPIPE in the middle of its reply.
  reader.discard_rest();
  reader.close();
  done_.set_value();
}

std::string StderrCollector::take(std::chrono::milliseconds wait) {
  if (done_future_.wait_for(wait) != std::future_status::ready) {
    canceller_.cancel();
    done_future_.wait();
  }
  std::scoped_lock lock(mutex_);
  return text_;
}

}  // namespace tovanix::process
