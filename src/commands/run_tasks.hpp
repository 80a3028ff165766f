#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "process/line_reader.hpp"

namespace tovanix::run_events {
class RunEvents;
}

namespace tovanix::commands {

// Owns the threads of the runs under way. Each run's worker runs under a watchdog that
// turns an abnormal end (an escaping exception) into the run's final chunk "Agent task
// panicked: ...". Finished threads are joined on the next start and by wait_idle.
class RunTasks {
 public:
  RunTasks() = default;
  RunTasks(const RunTasks&) = delete;
  RunTasks& operator=(const RunTasks&) = delete;
  ~RunTasks();  // waits for every run to end

  void start(std::shared_ptr<run_events::RunEvents> events, std::function<void()> worker);

  // Stops the runs under way with this responseId (RunEvents::stop); true when one of
  // them was ended by this call, false when none was under way or each had just ended.
  bool stop(std::string_view response_id, std::string_view reason);
  // The host is quitting: stops every run under way, and each run started from now on as
  // it starts. One-shot runs, which have no events, watch quit_signal().
  void stop_all(std::string_view reason);
  const process::Canceller& quit_signal() const { return quit_; }

  // Blocks until no run is under way, and joins their threads.
  void wait_idle();

  std::size_t running() const;

 private:
  struct Run {
    std::shared_ptr<run_events::RunEvents> events;
    std::jthread thread;
  };

  void reap_finished();
  // The runs whose workers have not ended yet, picked under the lock.
  std::vector<std::shared_ptr<run_events::RunEvents>> under_way(
      const std::function<bool(const run_events::RunEvents&)>& pick) const;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t next_id_ = 0;
  std::map<std::uint64_t, Run> runs_;
  std::vector<std::uint64_t> finished_;
  std::optional<std::string> quit_reason_;
  process::Canceller quit_;
};

// The watchdog's part, apart so that it can be tested on its own: runs the worker and
// reports an abnormal end as the run's final chunk.
void run_with_watchdog(run_events::RunEvents& events, const std::function<void()>& worker);

}  // namespace tovanix::commands
