/*
 * Counts text chunks and notes the end of a run, so that another thread can wait for progress.
 */
#include "support/waiting_window.hpp"

#include <chrono>

namespace tovanix::testing {

void WaitingWindow::emit(std::string_view event, const nlohmann::ordered_json& payload) {
  // Recorded before the count changes, so a woken waiter already finds the event in events().
  RecordingWindow::emit(event, payload);
  if (event != "agent-chunk") return;
  std::scoped_lock lock(mutex_);
  if (payload["done"] == true) {
    ended_ = true;
  } else {
    ++texts_;
  }
  changed_.notify_all();
}

bool WaitingWindow::wait_for_texts(std::size_t count) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, std::chrono::minutes(1), [&] { return texts_ >= count || ended_; });
  return texts_ >= count;
}

}  // namespace tovanix::testing
