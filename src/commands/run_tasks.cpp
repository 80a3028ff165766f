#include "commands/run_tasks.hpp"

#include <exception>
#include <string>

#include "app/logging.hpp"
#include "commands/run_events.hpp"

namespace tovanix::commands {

namespace {
constexpr std::string_view kPanicked = "Agent task panicked: ";
}

void run_with_watchdog(RunEvents& events, const std::function<void()>& worker) {
  std::string failure;
  try {
    worker();
    return;
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown failure";
  }
  app::logger(app::targets::kProcessCommands)
      ->error("run {} ended abnormally: {}", events.response_id(), failure);
  events.finish(std::string(kPanicked) + failure);
}

RunTasks::~RunTasks() {
  wait_idle();
}

void RunTasks::start(std::shared_ptr<RunEvents> events, std::function<void()> worker) {
  reap_finished();
  std::scoped_lock lock(mutex_);
  const std::uint64_t id = next_id_++;
  threads_.emplace(id,
                   std::jthread([this, id, events = std::move(events), worker = std::move(worker)] {
                     run_with_watchdog(*events, worker);
                     std::scoped_lock done_lock(mutex_);
                     finished_.push_back(id);
                     changed_.notify_all();
                   }));
}

void RunTasks::reap_finished() {
  std::vector<std::jthread> done;
  {
    std::scoped_lock lock(mutex_);
    for (const std::uint64_t id : finished_) {
      auto node = threads_.extract(id);
      if (!node.empty()) done.push_back(std::move(node.mapped()));
    }
    finished_.clear();
  }
  // Joined outside the lock: each has already announced its end and is returning.
}

void RunTasks::wait_idle() {
  while (true) {
    reap_finished();
    std::unique_lock lock(mutex_);
    if (threads_.empty()) return;
    changed_.wait(lock, [this] { return !finished_.empty(); });
  }
}

std::size_t RunTasks::running() const {
  std::scoped_lock lock(mutex_);
  return threads_.size() - finished_.size();
}

}  // namespace tovanix::commands
