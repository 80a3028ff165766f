#pragma once

#include <gtk/gtk.h>

#include <filesystem>
#include <memory>

namespace tovanix::shell {

// The tray icon: the 32x32 template image, no title or tooltip, and a menu that brings
// back the window hidden to the tray, or quits.
class TrayIcon {
 public:
  // Nothing when the icon file is missing: the tray is an ornament, not a reason to stop.
  static std::unique_ptr<TrayIcon> create(const std::filesystem::path& icon_dir, GtkWindow* window);
  ~TrayIcon();
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

 private:
  explicit TrayIcon(void* indicator) : indicator_(indicator) {}
  void* indicator_;  // AppIndicator*, kept out of this header
};

// The folder with the tray icon: installed beside the program, else the source tree's.
std::filesystem::path find_icon_dir();

}  // namespace tovanix::shell
