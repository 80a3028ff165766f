#pragma once

#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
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

  virtual std::expected<std::filesystem::path, std::string> app_local_data_dir() const = 0;
};

}  // namespace tovanix::app
