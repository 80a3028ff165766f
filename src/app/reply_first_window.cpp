#include "app/reply_first_window.hpp"

namespace tovanix::app {

void ReplyFirstWindow::emit(std::string_view event, const nlohmann::ordered_json& payload) {
  // Sent under the lock, so an event can never pass the held ones being sent.
  std::scoped_lock lock(mutex_);
  if (reply_sent_) {
    inner_->emit(event, payload);
  } else {
    held_.emplace_back(std::string(event), payload);
  }
}

void ReplyFirstWindow::reply_sent() {
  std::scoped_lock lock(mutex_);
  reply_sent_ = true;
  for (const auto& [event, payload] : held_) inner_->emit(event, payload);
  held_.clear();
}

}  // namespace tovanix::app
