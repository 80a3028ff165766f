/*
 * Puts an icon in the desktop's tray, with a menu that shows the window or quits. find_icon_dir
 * looks for the folder holding the image; given an empty path, create logs a warning and returns
 * null, so callers must expect no icon. Quitting destroys the window, and the window's own destroy
 * handling does the rest.
 */
#include "shell/gtk/tray_icon.hpp"

#include <libayatana-appindicator/app-indicator.h>

#include <string>

#include "app/app_identity.hpp"
#include "app/logging.hpp"
#include "shell/build_config.hpp"
#include "shell/shell_config.hpp"

namespace tovanix::shell {

namespace {
constexpr const char* kTrayIconName = "tovanix-tray";
}

std::filesystem::path find_icon_dir() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  const std::string tray_file = std::string(kTrayIconName) + ".png";
  if (!ec) {
    // Relative to the binary, so a moved install still works: /usr/bin/app looks in
    // /usr/share/tovanix/icons. The build-time folders are tried next.
    const auto installed = exe.parent_path().parent_path() / "share" / "tovanix" / "icons";
    if (std::filesystem::exists(installed / tray_file, ec)) return installed;
  }
  for (const char* dir : {build::kIconDirInstalled, build::kIconDirSource}) {
    if (std::filesystem::exists(std::filesystem::path(dir) / tray_file, ec)) return dir;
  }
  return {};
}

namespace {

GtkWidget* tray_menu(GtkWindow* window) {
  const std::string product(app::kProductName);
  GtkWidget* menu = gtk_menu_new();
  GtkWidget* show = gtk_menu_item_new_with_label(("Show " + product).c_str());
  // The swapped form passes the window as first argument, so the GTK function serves as the
  // handler directly. The window must outlive the menu.
  g_signal_connect_swapped(show, "activate", G_CALLBACK(gtk_window_present), window);
  GtkWidget* quit = gtk_menu_item_new_with_label(("Quit " + product).c_str());
  g_signal_connect_swapped(quit, "activate", G_CALLBACK(gtk_widget_destroy), window);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), show);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), quit);
  gtk_widget_show_all(menu);
  return menu;
}

}  // namespace

std::unique_ptr<TrayIcon> TrayIcon::create(const std::filesystem::path& icon_dir,
                                           GtkWindow* window) {
  if (icon_dir.empty()) {
    app::logger("tovanix_lib::shell")->warn("tray icon image not found; no tray icon");
    return nullptr;
  }
  const std::string id = std::string(app::kAppIdentifier) + "." + std::string(kTrayIdentifier);
  // The icon is named without its extension and looked up in icon_dir.
  AppIndicator* indicator = app_indicator_new_with_path(
      id.c_str(), kTrayIconName, APP_INDICATOR_CATEGORY_APPLICATION_STATUS, icon_dir.c_str());
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  // Without a menu the indicator is not shown at all; the menu is the indicator's own.
  app_indicator_set_menu(indicator, GTK_MENU(tray_menu(window)));
  return std::unique_ptr<TrayIcon>(new TrayIcon(indicator));
}

TrayIcon::~TrayIcon() {
  g_object_unref(static_cast<AppIndicator*>(indicator_));
}

}  // namespace tovanix::shell
