#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "app/window.hpp"

namespace tovanix::app {

// The calling window as one command sees it. A run started by the command may send its
// events before the command's own reply has gone out (a very short run); those are held
// here and sent, in order, once the reply is out, so the user interface always has the
// reply first.
class ReplyFirstWindow final : public Window {
 public:
  explicit ReplyFirstWindow(std::shared_ptr<Window> inner) : inner_(std::move(inner)) {}

  void emit(std::string_view event, const nlohmann::ordered_json& payload) override;
  void emit_json(std::string_view event, std::string_view payload_json) override;
  void emit_json_many(std::string_view event, std::span<const std::string> payloads) override;
  std::expected<std::filesystem::path, std::string> app_local_data_dir() const override {
    return inner_->app_local_data_dir();
  }

  // Call once the command's reply is out: sends what was held, then lets events through.
  void reply_sent();

 private:
  struct Held {
    std::string event;
    std::variant<nlohmann::ordered_json, std::string> payload;  // a value, or JSON text
  };
  void send(const Held& held);

  std::shared_ptr<Window> inner_;
  std::mutex mutex_;
  bool reply_sent_ = false;
  std::vector<Held> held_;
};

}  // namespace tovanix::app
