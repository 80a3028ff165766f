/*
 * Queues events until the command's reply is out, then passes them straight to the wrapped window.
 * The emit methods and reply_sent() share one mutex, which guards both the flag and the queue, so
 * an event is either queued before the flush or forwarded after it.
 */
#include "app/reply_first_window.hpp"

namespace tovanix::app {

// Both are sent under the lock, so an event can never pass the held ones being sent.
void ReplyFirstWindow::emit(std::string_view event, const nlohmann::ordered_json& payload) {
  std::scoped_lock lock(mutex_);
  if (reply_sent_) {
    inner_->emit(event, payload);
  } else {
    held_.push_back(Held{std::string(event), payload});
  }
}

void ReplyFirstWindow::emit_json(std::string_view event, std::string_view payload_json) {
  std::scoped_lock lock(mutex_);
  if (reply_sent_) {
    inner_->emit_json(event, payload_json);
  } else {
    held_.push_back(Held{std::string(event), std::string(payload_json)});
  }
}

void ReplyFirstWindow::emit_json_many(std::string_view event,
                                      std::span<const std::string> payloads) {
  std::scoped_lock lock(mutex_);
  if (reply_sent_) {
    inner_->emit_json_many(event, payloads);
  } else {
    // One entry per payload, so the flush sends them singly through emit_json().
    for (const std::string& payload : payloads) held_.push_back(Held{std::string(event), payload});
  }
}

void ReplyFirstWindow::send(const Held& held) {
  if (const auto* json_text = std::get_if<std::string>(&held.payload)) {
    inner_->emit_json(held.event, *json_text);
  } else {
    inner_->emit(held.event, std::get<nlohmann::ordered_json>(held.payload));
  }
}

void ReplyFirstWindow::reply_sent() {
  std::scoped_lock lock(mutex_);
  // The inner window is called with the mutex held, so it must not call back into this object:
  // std::mutex is not recursive.
  reply_sent_ = true;
  for (const Held& held : held_) send(held);
  held_.clear();
}

}  // namespace tovanix::app
