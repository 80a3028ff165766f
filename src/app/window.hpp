#pragma once

#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>

namespace tovanix::app {

// The calling window as commands see it: the sink of host events and the way to the
// application's data directories. The desktop shell posts events to the web view, the
// headless host writes them as lines, tests record them.
class Window {
 public:
  virtual ~Window() = default;

  // Emits a host event to every listener. Failures are the sink's own business: a run
  // never stops because an event could not be delivered.
  virtual void emit(std::string_view event, const nlohmann::ordered_json& payload) = 0;

  // The same with the payload already written as JSON text (one object): runs emit a
  // chunk for every line an agent prints, and a sink that sends text on anyway takes it
  // as it is instead of dumping a json value again.
  virtual void emit_json(std::string_view event, std::string_view payload_json) {
    emit(event, nlohmann::ordered_json::parse(payload_json));
  }

  // Several events of one name, in order: a sink that can send them together does.
  virtual void emit_json_many(std::string_view event, std::span<const std::string> payloads) {
    for (const std::string& payload : payloads) emit_json(event, payload);
  }

  virtual std::expected<std::filesystem::path, std::string> app_local_data_dir() const = 0;
};

}  // namespace tovanix::app
