// A stand-in for the desktop's notification service (org.freedesktop.Notifications) on
// the session bus, for tests: prints "ready" once it owns the name, then one JSON line
// per notification it is asked to show, and activates one when a line "invoke ID" arrives
// on standard input (ActionInvoked "default", then NotificationClosed).
#include <gio/gio.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

namespace {

// Acts as the notification service by registering an object whose calls GDBus hands to on_call,
// while lines on standard input reach on_input, both driven by one main loop. Notify hands out ids
// from a shared counter and prints them, so a test can send one back as "invoke ID" and have the
// signals emitted on the same bus connection. GDBus checks each call against this XML first, so
// its argument types must stay in step with the format strings in on_call.
constexpr const char* kInterfaceXml = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
</node>)";

constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

GDBusConnection* bus = nullptr;
// The last id handed out; it is raised before use, so the first notification gets 1.
guint32 last_id = 0;

void print_line(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  // Output to a pipe is buffered in blocks, so without the flush a waiting test would not see the
  // line.
  std::fflush(stdout);
}

void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  const std::string name(method);
  if (name == "Notify") {
    const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    guint32 replaces = 0;
    gint32 timeout = 0;
    GVariantIter* actions = nullptr;
    GVariant* hints = nullptr;
    // The & strings point into parameters and are not freed; the actions iterator and the hints
    // are owned here and released below.
    g_variant_get(parameters, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &summary, &body,
                  &actions, &hints, &timeout);
    nlohmann::json line = {
        {"id", ++last_id}, {"app", app}, {"icon", icon}, {"summary", summary}, {"body", body}};
    // Set up front so that a notification without actions prints an empty array rather than no
    // key.
    line["actions"] = nlohmann::json::array();
    const gchar* action = nullptr;
    while (g_variant_iter_next(actions, "&s", &action)) line["actions"].push_back(action);
    g_variant_iter_free(actions);
    const gchar* entry = nullptr;
    // A hint that is missing or not a string leaves the key out. The entry points into hints, so
    // it is copied into the JSON before the unref.
    if (g_variant_lookup(hints, "desktop-entry", "&s", &entry)) line["desktopEntry"] = entry;
    g_variant_unref(hints);
    print_line(line.dump());
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", last_id));
  } else if (name == "GetCapabilities") {
    const gchar* caps[] = {"actions", "body", nullptr};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
  } else if (name == "GetServerInformation") {
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(ssss)", "stand-in", "tovanix-tests", "1", "1.2"));
  } else {
    // CloseNotification ends up here and gets an empty reply; GDBus itself rejects methods the XML
    // lacks.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
}

gboolean on_input(GIOChannel* channel, GIOCondition, gpointer loop) {
  gchar* text = nullptr;
  // End of input or a read error stops the loop, so closing standard input ends the process.
  if (g_io_channel_read_line(channel, &text, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
  }
  guint32 id = 0;
  // "invoke 7" gives id 7; a line that doesn't match is ignored.
  if (std::sscanf(text, "invoke %u", &id) == 1) {
    g_dbus_connection_emit_signal(bus, nullptr, kPath, kInterface, "ActionInvoked",
                                  g_variant_new("(us)", id, "default"), nullptr);
    g_dbus_connection_emit_signal(bus, nullptr, kPath, kInterface, "NotificationClosed",
                                  g_variant_new("(uu)", id, 2u), nullptr);
    // Pushes both signals out before the "invoked" line tells the test they were sent.
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    print_line(nlohmann::json({{"invoked", id}}).dump());
  }
  g_free(text);
  return G_SOURCE_CONTINUE;
}

void on_name_acquired(GDBusConnection*, const gchar*, gpointer) {
  print_line("ready");
}

void on_name_lost(GDBusConnection*, const gchar*, gpointer loop) {
  // Also called when the name can't be had at once, so the process then ends without printing
  // "ready".
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
}

}  // namespace

int main() {
  GError* error = nullptr;
  bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::fprintf(stderr, "notification_service: %s\n", error->message);
    return 1;
  }
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kInterfaceXml, nullptr);
  const GDBusInterfaceVTable vtable{on_call, nullptr, nullptr, {}};
  // Registered before the name is requested, so a client that sees the name can call at once.
  g_dbus_connection_register_object(bus, kPath, info->interfaces[0], &vtable, nullptr, nullptr,
                                    nullptr);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  GIOChannel* input = g_io_channel_unix_new(0);
  // G_IO_HUP also wakes on_input when the writing end closes with no data left.
  g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), on_input, loop);
  g_bus_own_name_on_connection(bus, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
                               on_name_acquired, on_name_lost, loop, nullptr);
  g_main_loop_run(loop);
  return 0;
}
