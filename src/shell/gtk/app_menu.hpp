#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace tovanix::shell {

// The platform's usual menus (application, edit, view, window, help) with their
// standard items only; the edit items act on the web view.
GtkWidget* build_app_menu_bar(GtkWindow* window, WebKitWebView* view);

}  // namespace tovanix::shell
