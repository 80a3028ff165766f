#include "process/stderr_collector.hpp"

#include <poll.h>

#include <cerrno>

#include "text/utf8.hpp"

namespace tovanix::process {

StderrCollector::StderrCollector(UniqueFd fd, std::size_t limit)
    : thread_([this, fd = std::move(fd), limit]() mutable { collect(std::move(fd), limit); }) {}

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
  done_.cancel();
}

std::string StderrCollector::take(std::chrono::milliseconds wait, const Canceller* stop) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd fds[2] = {{done_.fd(), POLLIN, 0}, {stop ? stop->fd() : -1, POLLIN, 0}};
    const int rc = ::poll(fds, 2, static_cast<int>(std::max<long long>(left.count(), 0)));
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0 || !(fds[0].revents & POLLIN)) {
      canceller_.cancel();
      thread_.join();
    }
    break;
  }
  std::scoped_lock lock(mutex_);
  return text_;
}

}  // namespace tovanix::process
