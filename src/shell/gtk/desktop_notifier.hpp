#pragma once

#include <functional>
#include <memory>
#include <string>

typedef struct _GtkWindow GtkWindow;

namespace tovanix::shell {

// Desktop notifications through the freedesktop notification service on the session
// bus. Shown only while the window is not the active one: what the user is looking at
// needs no notification. Activating one brings the window up and reports its target.
// Lives on the main thread; no call waits on the bus.
class DesktopNotifier {
 public:
  using OnActivate = std::function<void(const std::string& target)>;

  static std::unique_ptr<DesktopNotifier> create(GtkWindow* window, OnActivate on_activate);
  ~DesktopNotifier();
  DesktopNotifier(const DesktopNotifier&) = delete;
  DesktopNotifier& operator=(const DesktopNotifier&) = delete;

  // Title and body are plain text; the body is cut to a short excerpt. `target` comes
  // back through OnActivate when the user activates the notification.
  void show(const std::string& title, const std::string& body, const std::string& target);

  struct State;

 private:
  explicit DesktopNotifier(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

// At most `max_chars` characters of the first line of `text` (UTF-8 kept whole), with
// "…" when cut.
std::string notification_excerpt(const std::string& text, std::size_t max_chars);

}  // namespace tovanix::shell
