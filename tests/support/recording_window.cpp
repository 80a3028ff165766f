/*
 * Stores emitted events in order under a mutex and wakes waiting tests on every one. A test blocks
 * until the final chunk of a run has come, then works on a copy of the events. The free functions
 * take such copies and need no lock: they pick out one run, join its text or check how it ended.
 */
#include "support/recording_window.hpp"

#include <gtest/gtest.h>

namespace tovanix::testing {

void RecordingWindow::emit(std::string_view event, const nlohmann::ordered_json& payload) {
  std::scoped_lock lock(mutex_);
  events_.push_back({std::string(event), payload});
  changed_.notify_all();
}

std::expected<std::filesystem::path, std::string> RecordingWindow::app_local_data_dir() const {
  if (data_dir_.empty()) return std::unexpected(std::string("no data directory in this test"));
  return data_dir_;
}

std::vector<RecordedEvent> RecordingWindow::wait_final(const std::string& response_id,
                                                       std::chrono::seconds limit) {
  std::unique_lock lock(mutex_);
  // The whole list is searched on every wake-up and once before waiting, so a final chunk that
  // came before the call is found at once.
  const bool done = changed_.wait_for(lock, limit, [&] {
    for (const auto& e : events_) {
      // The name is tested first because operator[] on a const JSON object requires the key to
      // exist.
      if (e.name == "agent-chunk" && e.payload["responseId"] == response_id &&
          e.payload["done"] == true) {
        return true;
      }
    }
    return false;
  });
  // A time-out marks the test as failed but does not stop it; the caller gets the events that did
  // arrive.
  EXPECT_TRUE(done) << "no final chunk for " << response_id;
  return events_of(events_, response_id);
}

std::vector<RecordedEvent> RecordingWindow::events() const {
  std::scoped_lock lock(mutex_);
  return events_;
}

std::size_t RecordingWindow::finals() const {
  std::scoped_lock lock(mutex_);
  std::size_t count = 0;
  for (const auto& e : events_) count += (e.name == "agent-chunk" && e.payload["done"] == true);
  return count;
}

std::vector<RecordedEvent> events_of(const std::vector<RecordedEvent>& events,
                                     const std::string& response_id) {
  std::vector<RecordedEvent> out;
  for (const auto& e : events) {
    // Events without a responseId read as "" here and so do not match a named run.
    if (e.payload.value("responseId", "") == response_id) out.push_back(e);
  }
  return out;
}

std::string reply_text(const std::vector<RecordedEvent>& events) {
  std::string text;
  for (const auto& e : events) {
    if (e.name == "agent-chunk" && e.payload["done"] == false) {
      text += e.payload["chunk"].get<std::string>();
    }
  }
  return text;
}

nlohmann::ordered_json final_error(const std::vector<RecordedEvent>& events) {
  std::size_t finals = 0;
  for (const auto& e : events) finals += (e.name == "agent-chunk" && e.payload["done"] == true);
  EXPECT_EQ(finals, 1u) << "a run must end with exactly one final chunk";
  // The expectation above does not end the function, so an empty list must return before back() is
  // called.
  if (events.empty()) return "<no events>";
  const auto& last = events.back();
  EXPECT_EQ(last.name, "agent-chunk");
  EXPECT_EQ(last.payload["done"], true) << "the final chunk must be the run's last event";
  EXPECT_EQ(last.payload["chunk"], "");
  return last.payload["error"];
}

}  // namespace tovanix::testing
