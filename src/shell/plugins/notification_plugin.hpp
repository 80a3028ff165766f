#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "commands/command_table.hpp"

namespace tovanix::shell {

// Where plugin:notification|notify sends its notifications: set once the window exists
// (until then, and after it is gone, they are dropped).
class NotificationSink {
 public:
  using Show = std::function<void(std::string title, std::string body, std::string target)>;

  void set(Show show) {
    std::scoped_lock lock(mutex_);
    show_ = std::move(show);
  }
  void show(std::string title, std::string body, std::string target) {
    std::scoped_lock lock(mutex_);
    if (show_) show_(std::move(title), std::move(body), std::move(target));
  }

 private:
  std::mutex mutex_;
  Show show_;
};

// plugin:notification|notify {title, body, target}: a desktop notification, shown only
// while the window is not active; activating it emits "notification-activated" {target}.
void register_notification_plugin(commands::CommandTable& plugins,
                                  std::shared_ptr<NotificationSink> sink);

}  // namespace tovanix::shell
