/*
 * Gives each agent run its own thread and keeps it in runs_ until it can be joined. A thread
 * announces its end by adding its id to finished_ and waking changed_; start and wait_idle then
 * reap it. Stopping only tells a run's events to stop, and its thread still ends by itself.
 */
#include "commands/run_tasks.hpp"

#include <algorithm>
#include <exception>
#include <string>

#include "app/logging.hpp"
#include "run_events/run_events.hpp"

namespace tovanix::commands {

using run_events::RunEvents;

namespace {
constexpr std::string_view kPanicked = "Agent task panicked: ";
}

// An exception leaving a thread's function would end the whole program, so it becomes the run's
// final error; if the run has already finished, that error is dropped.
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
  std::optional<std::string> quitting;
  {
    // Held until the run is in runs_, so a worker that ends at once cannot announce an id that is
    // not there yet. Reading the quit reason under the same lock means that stop_all either finds
    // this run or has left its reason here.
    std::scoped_lock lock(mutex_);
    quitting = quit_reason_;
    const std::uint64_t id = next_id_++;
    std::jthread thread([this, id, events, worker = std::move(worker)] {
      run_with_watchdog(*events, worker);
      std::scoped_lock done_lock(mutex_);
      finished_.push_back(id);
      changed_.notify_all();
    });
    runs_.emplace(id, Run{events, std::move(thread)});
  }
  // A run that comes in while the host quits (its command was under way) is stopped as
  // the runs under way were, so that nothing it starts outlives the host.
  if (quitting) events->stop(*quitting);
}

std::vector<std::shared_ptr<RunEvents>> RunTasks::under_way(
    const std::function<bool(const RunEvents&)>& pick) const {
  std::scoped_lock lock(mutex_);
  std::vector<std::shared_ptr<RunEvents>> out;
  for (const auto& [id, run] : runs_) {
    if (std::ranges::find(finished_, id) == finished_.end() && pick(*run.events)) {
      out.push_back(run.events);
    }
  }
  // Shared pointers are handed out so that callers stop the runs without holding the lock.
  return out;
}

bool RunTasks::stop(std::string_view response_id, std::string_view reason) {
  bool ended = false;
  for (const auto& events :
       under_way([&](const RunEvents& e) { return e.response_id() == response_id; })) {
    // stop stands on the left of the ||, so a second run with the same id is stopped too.
    ended = events->stop(std::string(reason)) || ended;
  }
  return ended;
}

void RunTasks::stop_all(std::string_view reason) {
  {
    std::scoped_lock lock(mutex_);
    quit_reason_ = std::string(reason);
  }
  quit_.cancel();
  for (const auto& events : under_way([](const RunEvents&) { return true; })) {
    events->stop(std::string(reason));
  }
}

void RunTasks::reap_finished() {
  std::vector<std::jthread> done;
  {
    std::scoped_lock lock(mutex_);
    for (const std::uint64_t id : finished_) {
      // The threads move into done, which outlives the lock's block; destroying a jthread joins
      // it.
      auto node = runs_.extract(id);
      if (!node.empty()) done.push_back(std::move(node.mapped().thread));
    }
    finished_.clear();
  }
  // Joined outside the lock: each has already announced its end and is returning.
}

void RunTasks::wait_idle() {
  while (true) {
    reap_finished();
    std::unique_lock lock(mutex_);
    if (runs_.empty()) return;
    // A run that ends between the reaping and this wait is not missed, because the condition looks
    // at finished_ before sleeping.
    changed_.wait(lock, [this] { return !finished_.empty(); });
  }
}

std::size_t RunTasks::running() const {
  std::scoped_lock lock(mutex_);
  // Ended runs stay in runs_ until reaped: with 3 entries and 1 announced end, 2 are running.
  return runs_.size() - finished_.size();
}

}  // namespace tovanix::commands
