#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/window.hpp"

namespace tovanix::testing {

struct RecordedEvent {
  std::string name;
  nlohmann::ordered_json payload;
};

// A window that records the events it is given, for tests to wait on and inspect.
class RecordingWindow : public app::Window {
 public:
  explicit RecordingWindow(std::filesystem::path data_dir = {}) : data_dir_(std::move(data_dir)) {}

  void emit(std::string_view event, const nlohmann::ordered_json& payload) override;
  std::expected<std::filesystem::path, std::string> app_local_data_dir() const override;

  // Waits until the run's final chunk has come (or the limit passes); returns all events.
  std::vector<RecordedEvent> wait_final(const std::string& response_id,
                                        std::chrono::seconds limit = std::chrono::seconds(60));
  std::vector<RecordedEvent> events() const;
  // The runs that have ended, counted by final chunk.
  std::size_t finals() const;

 private:
  std::filesystem::path data_dir_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<RecordedEvent> events_;
};

// Events of one run, in order.
std::vector<RecordedEvent> events_of(const std::vector<RecordedEvent>& events,
                                     const std::string& response_id);
// The concatenated text chunks of a run.
std::string reply_text(const std::vector<RecordedEvent>& events);
// The final chunk's error (null when the run succeeded); fails the test when there is
// not exactly one final chunk or it is not the last event.
nlohmann::ordered_json final_error(const std::vector<RecordedEvent>& events);

}  // namespace tovanix::testing
