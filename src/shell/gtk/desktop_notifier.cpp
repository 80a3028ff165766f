/*
 * Shows desktop notifications over D-Bus and leads a click on one back to its target. show()
 * builds the Notify arguments and sends them, or queues them while on_bus() connects;
 * on_notified() files the service's id with the target, and the action and closed signals take it
 * out again. Pending replies hold the shared State weakly and may arrive after the notifier is
 * gone, whereas the signal handlers hold a raw pointer, which the destructor must unsubscribe.
 * State has no lock, so all of this has to run on one main loop's thread.
 */
#include "shell/gtk/desktop_notifier.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <map>
#include <vector>

#include "app/app_identity.hpp"
#include "app/logging.hpp"

namespace tovanix::shell {

namespace {
constexpr const char* kLogTarget = "notify";
constexpr const char* kBusName = "org.freedesktop.Notifications";
constexpr const char* kObjectPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
// A notification service that does not answer must not hold anything up.
constexpr int kCallTimeoutMs = 5000;
constexpr std::size_t kTitleChars = 100;
constexpr std::size_t kBodyChars = 160;

auto log() {
  return app::logger(kLogTarget);
}
}  // namespace

std::string notification_excerpt(const std::string& text, std::size_t max_chars) {
  const auto end_of_line = text.find('\n');
  const std::string line = text.substr(0, end_of_line);
  std::size_t chars = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    // Count characters, not bytes: continuation bytes (10xxxxxx) belong to the one before.
    if ((static_cast<unsigned char>(line[i]) & 0xC0) == 0x80) continue;
    // With a limit of 2, "héllo" counts h and é, skips é's second byte and stops at the first l,
    // giving "hé…". A line of exactly the limit is not cut.
    if (chars == max_chars) return line.substr(0, i) + "…";
    ++chars;
  }
  return end_of_line == std::string::npos ? line : line + "…";
}

struct DesktopNotifier::State {
  // Set to null through a weak pointer once the window is gone, so uses check it first.
  GtkWindow* window = nullptr;
  OnActivate on_activate;
  GDBusConnection* bus = nullptr;
  guint action_signal = 0;
  guint closed_signal = 0;
  bool connecting = false;
  // Not reset once set: one failed connection ends notifications for this notifier.
  bool bus_failed = false;
  // Notifications asked for while the bus connection is being made.
  std::vector<std::pair<GVariant*, std::string>> queued;
  // The service's id of each notification still up, and the target it opens.
  std::map<guint32, std::string> targets;
};

namespace {

void on_action_invoked(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                       GVariant* parameters, gpointer data) {
  auto* state = static_cast<DesktopNotifier::State*>(data);
  guint32 id = 0;
  const gchar* action = nullptr;
  g_variant_get(parameters, "(u&s)", &id, &action);
  const auto found = state->targets.find(id);
  // Signals about other programs' notifications can arrive too; their ids have no entry here.
  if (found == state->targets.end()) return;
  // Copied first, since erasing the entry destroys its string.
  const std::string target = found->second;
  state->targets.erase(found);
  if (state->window) {
    gtk_widget_show(GTK_WIDGET(state->window));
    gtk_window_present(state->window);
  }
  if (state->on_activate) state->on_activate(target);
}

void on_closed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
               GVariant* parameters, gpointer data) {
  auto* state = static_cast<DesktopNotifier::State*>(data);
  guint32 id = 0;
  guint32 reason = 0;
  g_variant_get(parameters, "(uu)", &id, &reason);
  state->targets.erase(id);
}

struct PendingNotify {
  std::weak_ptr<DesktopNotifier::State> state;
  std::string target;
};

void on_notified(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes ownership back from send(), so the request is freed on every way out.
  std::unique_ptr<PendingNotify> pending(static_cast<PendingNotify*>(data));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (!reply) {
    log()->warn("the notification service refused a notification: {}", error ? error->message : "");
    if (error) g_error_free(error);
    return;
  }
  guint32 id = 0;
  g_variant_get(reply, "(u)", &id);
  g_variant_unref(reply);
  if (auto state = pending->state.lock()) state->targets[id] = pending->target;
}

// Needs state->bus to be set. GIO takes its own reference to parameters that are not floating, so
// the caller still releases its own. The expected type "(u)" turns any other reply into an error,
// which on_notified() relies on when unpacking.
void send(const std::shared_ptr<DesktopNotifier::State>& state, GVariant* parameters,
          std::string target) {
  g_dbus_connection_call(state->bus, kBusName, kObjectPath, kInterface, "Notify", parameters,
                         G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr,
                         on_notified, new PendingNotify{state, std::move(target)});
}

struct Connecting {
  std::weak_ptr<DesktopNotifier::State> state;
};

// The session bus, connected on first use without waiting on it; a machine without one
// shows no notifications.
void on_bus(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Connecting> connecting(static_cast<Connecting*>(data));
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &error);
  auto state = connecting->state.lock();
  // The notifier went away while the bus was being connected; what GIO returned must still be
  // released.
  if (!state) {
    if (bus) g_object_unref(bus);
    if (error) g_error_free(error);
    return;
  }
  state->connecting = false;
  std::vector<std::pair<GVariant*, std::string>> queued;
  // Emptying the state's queue first leaves these references to this function alone, so each is
  // released once.
  queued.swap(state->queued);
  if (!bus) {
    state->bus_failed = true;
    log()->warn("no session bus, so no desktop notifications: {}", error ? error->message : "");
    if (error) g_error_free(error);
    for (auto& [parameters, target] : queued) g_variant_unref(parameters);
    return;
  }
  state->bus = bus;
  // Subscribed before the queue is sent, so that signals about those notifications are not missed.
  state->action_signal = g_dbus_connection_signal_subscribe(
      bus, kBusName, kInterface, "ActionInvoked", kObjectPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      on_action_invoked, state.get(), nullptr);
  state->closed_signal = g_dbus_connection_signal_subscribe(
      bus, kBusName, kInterface, "NotificationClosed", kObjectPath, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, on_closed, state.get(), nullptr);
  for (auto& [parameters, target] : queued) {
    send(state, parameters, std::move(target));
    g_variant_unref(parameters);
  }
}

}  // namespace

std::unique_ptr<DesktopNotifier> DesktopNotifier::create(GtkWindow* window,
                                                         OnActivate on_activate) {
  auto state = std::make_shared<State>();
  state->window = window;
  state->on_activate = std::move(on_activate);
  // GLib writes null through this field's address, so the field must not move; the heap-allocated
  // State keeps it in place until the destructor removes the weak pointer.
  g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&state->window));
  return std::unique_ptr<DesktopNotifier>(new DesktopNotifier(std::move(state)));
}

DesktopNotifier::~DesktopNotifier() {
  if (state_->window) {
    g_object_remove_weak_pointer(G_OBJECT(state_->window),
                                 reinterpret_cast<gpointer*>(&state_->window));
  }
  for (auto& [parameters, target] : state_->queued) g_variant_unref(parameters);
  // on_bus() sets the bus and both subscriptions together, so with a bus both ids are set.
  if (state_->bus) {
    g_dbus_connection_signal_unsubscribe(state_->bus, state_->action_signal);
    g_dbus_connection_signal_unsubscribe(state_->bus, state_->closed_signal);
    g_object_unref(state_->bus);
  }
}

void DesktopNotifier::show(const std::string& title, const std::string& body,
                           const std::string& target) {
  State& state = *state_;
  if (state.window && gtk_widget_get_visible(GTK_WIDGET(state.window)) &&
      gtk_window_is_active(state.window)) {
    log()->debug("no notification: the window is active");
    return;
  }
  if (state.bus_failed) return;
  // Servers that read markup in the body must show these as the text they are.
  gchar* escaped = g_markup_escape_text(notification_excerpt(body, kBodyChars).c_str(), -1);
  const std::string summary = notification_excerpt(title, kTitleChars);
  const std::string desktop_entry(app::kAppIdentifier);

  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  // Actions come in pairs, key then label; "default" is the key for a click on the notification
  // itself.
  g_variant_builder_add(&actions, "s", "default");
  g_variant_builder_add(&actions, "s", "Open");
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                        g_variant_new_string(desktop_entry.c_str()));
  g_variant_builder_add(&hints, "{sv}", "category", g_variant_new_string("im"));
  // Sinking the floating reference leaves one plain reference, released here after sending, by
  // on_bus() or by the destructor. g_variant_new also ends both builders, so they need no
  // clearing. 0 asks for a new notification instead of a replacement, and -1 leaves the display
  // time to the server.
  GVariant* parameters = g_variant_ref_sink(
      g_variant_new("(susssasa{sv}i)", std::string(app::kProductName).c_str(), 0u, "tovanix",
                    summary.c_str(), escaped, &actions, &hints, -1));
  g_free(escaped);
  if (state.bus) {
    send(state_, parameters, target);
    g_variant_unref(parameters);
    return;
  }
  state.queued.emplace_back(parameters, target);
  // One connection attempt serves every notification queued meanwhile.
  if (state.connecting) return;
  state.connecting = true;
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, new Connecting{state_});
}

}  // namespace tovanix::shell
