#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "app/app_paths.hpp"
#include "app/window.hpp"
#include "shell/ipc_dispatcher.hpp"
#include "shell/plugins/opener_plugin.hpp"

typedef struct _GtkWindow GtkWindow;

namespace tovanix::shell {

struct MainWindowOptions {
  std::string content_security_policy;
  OpenUrl open_in_browser;
  app::AppPaths paths;
  // Only when started for tests: pages served from this folder in place of the embedded
  // files, or a loopback page loaded as it is; WebKitWebDriver automation; and the
  // "tovanixTestReport" message handler whose messages go to standard output.
  std::filesystem::path test_page_dir;
  std::string test_page_url;
  bool automation = false;
  // A built user interface served in place of the embedded one (trial runs).
  std::filesystem::path ui_dir;
};

// The main window: a GTK window holding the menu bar and the web view on the embedded
// user interface, with the IPC bridge for our own origin. Lives on the main thread;
// destroying the window ends the main loop.
class MainWindow {
 public:
  static std::expected<std::unique_ptr<MainWindow>, std::string> create(MainWindowOptions options,
                                                                        IpcDispatcher& dispatcher);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // The calling window as commands see it: events go to the web view from any thread.
  std::shared_ptr<app::Window> host_window() const;
  // The toplevel, for the tray's menu; null once the window is gone.
  GtkWindow* gtk_window() const;

  struct State;

 private:
  explicit MainWindow(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace tovanix::shell
