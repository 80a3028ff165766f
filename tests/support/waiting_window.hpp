#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

#include "support/recording_window.hpp"

namespace tovanix::testing {

// A recording window that a test (or a test server) can wait on while a run is under
// way: until a number of text chunks has arrived, or a run has ended.
class WaitingWindow : public RecordingWindow {
 public:
  using RecordingWindow::RecordingWindow;

  void emit(std::string_view event, const nlohmann::ordered_json& payload) override;

  // True once `count` text chunks have arrived; false when a run ends first or a minute
  // passes.
  bool wait_for_texts(std::size_t count);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t texts_ = 0;
  bool ended_ = false;
};

}  // namespace tovanix::testing
