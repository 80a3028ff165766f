#pragma once

#include <mutex>
#include <shared_mutex>
#include <utility>

#include "state/app_settings.hpp"

namespace tovanix::state {

// The host's shared state, created once at start-up and handed to every command.
// The settings lock is held only while copying values in or out: never across
// file, network or credential-store work.
class AppState {
 public:
  explicit AppState(AppSettings initial = AppSettings::defaults())
      : settings_(std::move(initial)) {}

  template <class F>
  auto read_settings(F&& reader) const {
    std::shared_lock lock(mutex_);
    return std::forward<F>(reader)(std::as_const(settings_));
  }

  AppSettings settings() const {
    return read_settings([](const AppSettings& s) { return s; });
  }

  void replace_settings(AppSettings settings) {
    std::unique_lock lock(mutex_);
    settings_ = std::move(settings);
  }

 private:
  mutable std::shared_mutex mutex_;
  AppSettings settings_;
};

}  // namespace tovanix::state
