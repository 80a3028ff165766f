/*
 * Builds the window's menu bar and wires its items to GTK and WebKit. add_menu() returns the
 * drop-down rather than its title item, so that add_item() and add_editing_item() can append to
 * it; window items act on the window passed in, editing items on the web view. The bar goes back
 * unshown and unattached: the caller places it and shows it.
 */
#include "shell/gtk/app_menu.hpp"

#include <string>

#include "app/app_identity.hpp"

namespace tovanix::shell {

namespace {

GtkWidget* add_menu(GtkWidget* bar, const char* label) {
  GtkWidget* item = gtk_menu_item_new_with_mnemonic(label);
  GtkWidget* menu = gtk_menu_new();
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), menu);
  gtk_menu_shell_append(GTK_MENU_SHELL(bar), item);
  return menu;
}

GtkWidget* add_item(GtkWidget* menu, const char* label, GCallback action, gpointer data) {
  GtkWidget* item = gtk_menu_item_new_with_mnemonic(label);
  // The swapped connection passes `data` as the first argument, which lets GTK functions that take
  // a window or widget serve as the action without a wrapper.
  g_signal_connect_swapped(item, "activate", action, data);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  return item;
}

void add_editing_item(GtkWidget* menu, const char* label, const char* command,
                      WebKitWebView* view) {
  GtkWidget* item = gtk_menu_item_new_with_mnemonic(label);
  // Only the pointer is kept, so the command must outlive the item; the WebKit command names
  // passed below are string literals. The signal is not swapped, because the handler reads the
  // name back from the item.
  g_object_set_data(G_OBJECT(item), "tovanix-command", const_cast<char*>(command));
  g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* self, gpointer data) {
                     const auto* name = static_cast<const char*>(
                         g_object_get_data(G_OBJECT(self), "tovanix-command"));
                     webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(data), name);
                   }),
                   view);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
}

}  // namespace

GtkWidget* build_app_menu_bar(GtkWindow* window, WebKitWebView* view) {
  GtkWidget* bar = gtk_menu_bar_new();
  GtkAccelGroup* accel = gtk_accel_group_new();
  gtk_window_add_accel_group(window, accel);

  const std::string app_label = std::string(app::kProductName);
  GtkWidget* app_menu = add_menu(bar, app_label.c_str());
  // Hidden, the window waits in the tray while agents go on answering here.
  GtkWidget* hide =
      add_item(app_menu, ("_Hide " + app_label).c_str(), G_CALLBACK(gtk_widget_hide), window);
  gtk_widget_add_accelerator(hide, "activate", accel, GDK_KEY_h, GDK_CONTROL_MASK,
                             GTK_ACCEL_VISIBLE);
  GtkWidget* quit =
      add_item(app_menu, ("_Quit " + app_label).c_str(), G_CALLBACK(gtk_widget_destroy), window);
  gtk_widget_add_accelerator(quit, "activate", accel, GDK_KEY_q, GDK_CONTROL_MASK,
                             GTK_ACCEL_VISIBLE);
  // The window holds its own reference to the group, so this one can go once the accelerators are
  // added.
  g_object_unref(accel);

  // The web view handles the editing keys itself; the items are for the mouse.
  GtkWidget* edit = add_menu(bar, "_Edit");
  add_editing_item(edit, "_Undo", WEBKIT_EDITING_COMMAND_UNDO, view);
  add_editing_item(edit, "_Redo", WEBKIT_EDITING_COMMAND_REDO, view);
  gtk_menu_shell_append(GTK_MENU_SHELL(edit), gtk_separator_menu_item_new());
  add_editing_item(edit, "Cu_t", WEBKIT_EDITING_COMMAND_CUT, view);
  add_editing_item(edit, "_Copy", WEBKIT_EDITING_COMMAND_COPY, view);
  add_editing_item(edit, "_Paste", WEBKIT_EDITING_COMMAND_PASTE, view);
  add_editing_item(edit, "Select _All", WEBKIT_EDITING_COMMAND_SELECT_ALL, view);

  GtkWidget* view_menu = add_menu(bar, "_View");
  add_item(view_menu, "Toggle _Full Screen", G_CALLBACK(+[](GtkWindow* w) {
             // The state is read afresh on each use, so a change made by the window manager counts
             // as well. Before the window is realised there is no GdkWindow, and full screen is
             // requested.
             GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
             if (gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN)) {
               gtk_window_unfullscreen(w);
             } else {
               gtk_window_fullscreen(w);
             }
           }),
           window);

  GtkWidget* window_menu = add_menu(bar, "_Window");
  add_item(window_menu, "_Minimize", G_CALLBACK(gtk_window_iconify), window);
  add_item(window_menu, "_Close Window", G_CALLBACK(gtk_widget_destroy), window);

  add_menu(bar, "_Help");
  return bar;
}

}  // namespace tovanix::shell
