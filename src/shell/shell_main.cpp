/*
 * Builds the program's parts in dependency order, runs the GTK main loop and takes the parts down
 * again. run_shell_main() sets up logging and turns exceptions into an exit code; run() does the
 * rest. Page calls go from the window to the dispatcher and its worker threads, while
 * notifications and relaunches come back to the main thread through post_to_main_thread(). At the
 * end the runs are stopped first, then the notifier and window are released, and last the
 * remaining calls are waited for.
 */
#include "shell/shell_main.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

#include "app/app_identity.hpp"
#include "app/freed_memory.hpp"
#include "app/logging.hpp"
#include "commands/host_context.hpp"
#include "commands/process_commands.hpp"
#include "secrets/blocking_secret_store.hpp"
#include "secrets/platform_secret_store.hpp"
#include "shell/build_config.hpp"
#include "shell/csp.hpp"
#include "shell/gtk/desktop_notifier.hpp"
#include "shell/gtk/desktop_opener.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/main_window.hpp"
#include "shell/gtk/tray_icon.hpp"
#include "shell/ipc_dispatcher.hpp"
#include "shell/plugins/notification_plugin.hpp"
#include "shell/plugins/opener_plugin.hpp"
#include "shell/plugins/process_plugin.hpp"
#include "shell/plugins/store_plugin.hpp"
#include "shell/shell_config.hpp"
#include "shell/shell_options.hpp"
#include "shell/updater/updater_plugin.hpp"

namespace tovanix::shell {

namespace {

constexpr std::string_view kLogTarget = "tovanix_lib::shell";

// Gives the exit code, so callers can return it directly. The lengths are passed because a
// string_view need not end with a NUL.
int fail(std::string_view error) {
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(kStartupFailure.size()),
               kStartupFailure.data(), static_cast<int>(error.size()), error.data());
  return 1;
}

// Gives an empty path when the link cannot be read, which the relaunch handler reports as an
// error.
std::filesystem::path own_executable() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe;
}

// Starts the program again from its path (which an update may have replaced) with the
// same arguments, in place of this process, from the main thread.
std::function<std::expected<void, std::string>()> relauncher(std::filesystem::path exe,
                                                             std::vector<std::string> argv) {
  return [exe = std::move(exe), argv = std::move(argv)]() -> std::expected<void, std::string> {
    if (exe.empty()) return std::unexpected(std::string("the program's path is unknown"));
    // The success returned below means only that the restart is queued; a failing execv is logged
    // later and never reaches the page. The task takes copies because the handler keeps its own
    // for another call.
    post_to_main_thread([exe, argv] {
      std::vector<char*> raw;
      // The pointers lead into the captured argv, which stays alive until execv has read them. The
      // array must end with a null pointer.
      for (const auto& arg : argv) raw.push_back(const_cast<char*>(arg.c_str()));
      raw.push_back(nullptr);
      // execv replaces the process without running destructors or exit handlers, so buffered log
      // lines and stdio output would be lost without these flushes.
      spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& l) { l->flush(); });
      std::fflush(nullptr);
      ::execv(exe.c_str(), raw.data());
      // Reached only when execv failed, since it does not return otherwise. The running program
      // then carries on.
      app::logger(kLogTarget)->error("relaunch failed: {}", std::strerror(errno));
    });
    return {};
  };
}

int run(int argc, char** argv) {
  // 2. Shared state, nothing read from disk.
  state::AppState app_state;
  commands::RunTasks runs;
  const auto paths = app::AppPaths::from_environment();
  commands::HostContext host{
      app_state,
      runs,
      {},
      std::make_shared<store::StoreRegistry>(paths),
      std::make_shared<secrets::BlockingSecretStore>(secrets::make_platform_secret_store())};
  // A write to an agent that has ended must fail, not end the app.
  ::signal(SIGPIPE, SIG_IGN);
  host.warm_shells = commands::start_warm_shells();

  // Copied before gtk_init_check(), which removes the options it handles from argv; a relaunch
  // should get them all again.
  std::vector<std::string> original(argv, argv + argc);
  // Read at start, while the link still names the file that was launched. Once that file has been
  // replaced on disk, the link can be marked as deleted.
  const auto exe = own_executable();

  // 3. Plugins and the command table.
  commands::CommandTable plugins;
  register_opener_plugin(plugins, open_with_desktop);
  register_store_plugin(plugins);
  register_updater_plugin(plugins, std::make_shared<Updater>(UpdaterConfig{
                                       build::kUpdaterEndpoint,
                                       build::kUpdaterPublicKey,
                                       std::string(app::kVersion),
                                       exe,
                                   }));
  register_process_plugin(plugins, relauncher(exe, original));
  // The sink exists before the window so that its command can be registered now. It drops
  // notifications until set() is called below.
  const auto notifications = std::make_shared<NotificationSink>();
  register_notification_plugin(plugins, notifications);
  // The plugins table is moved in, so every plugin must be registered above. The dispatcher keeps
  // only a reference to host, which is declared earlier and so is destroyed after it.
  IpcDispatcher dispatcher(host, commands::CommandTable::product(), std::move(plugins));

  // 4. Window, tray icon and menus, then the main loop.
  g_set_prgname(std::string(app::kAppIdentifier).c_str());
  g_set_application_name(std::string(app::kProductName).c_str());
  if (!gtk_init_check(&argc, &argv)) return fail("cannot open the display");
  // Parsed after GTK has taken out its own options, which would otherwise be refused here as
  // unknown.
  auto options = parse_shell_options(std::vector<std::string>(argv + 1, argv + argc));
  if (!options) return fail(options.error());

  CspOrigins origins = CspOrigins::from_build();
  if (!options->api_base_url.empty()) {
    auto settings = app_state.settings();
    settings.api_base_url = options->api_base_url;
    app_state.replace_settings(std::move(settings));
    // Must come before content_security_policy(origins) below, which is given the finished list.
    // The leading space keeps the new entries apart from earlier ones.
    origins.extra_connect +=
        " " + options->api_base_url + " " + websocket_origin(options->api_base_url);
  }
  MainWindowOptions window_options{content_security_policy(origins),
                                   [](const std::string& url) -> std::expected<void, std::string> {
                                     // A link that is not openable is ignored and counts as
                                     // success, unlike plugin:opener|open, which answers with an
                                     // error.
                                     if (!is_openable_url(url)) return {};
                                     return open_with_desktop(url);
                                   },
                                   paths,
                                   options->test_page_dir,
                                   options->test_page_url,
                                   options->automation,
                                   options->ui_dir};
  auto window = MainWindow::create(std::move(window_options), dispatcher);
  if (!window) return fail(window.error());
  const auto tray = TrayIcon::create(find_icon_dir(), (*window)->gtk_window());
  std::shared_ptr<DesktopNotifier> notifier = DesktopNotifier::create(
      (*window)->gtk_window(), [page = (*window)->host_window()](const std::string& target) {
        page->emit("notification-activated", {{"target", target}});
      });
  // The command calls this on a worker thread, so the work is posted to the main thread. The weak
  // pointer makes a notification still queued after the notifier's release do nothing, and keeps
  // the sink from prolonging its life.
  notifications->set([weak = std::weak_ptr<DesktopNotifier>(notifier)](
                         std::string title, std::string body, std::string target) {
    post_to_main_thread(
        [weak, title = std::move(title), body = std::move(body), target = std::move(target)] {
          if (auto n = weak.lock()) n->show(title, body, target);
        });
  });
  // Ctrl-C, a terminal closing or a session ending quit the same way as the window.
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    // GLib calls this from the main loop and not inside the signal handler, so GTK calls are
    // allowed. The unary plus turns the lambda into the plain function pointer that GLib takes.
    g_unix_signal_add(
        signal,
        +[](gpointer) -> gboolean {
          // gtk_main_quit() needs a running loop, hence the level check. Keeping the source means
          // a repeated signal is handled the same way instead of killing the process.
          if (gtk_main_level() > 0) gtk_main_quit();
          return G_SOURCE_CONTINUE;
        },
        nullptr);
  }
  gtk_main();

  // Quitting does not wait for agents: every run ends now with its final chunk, and all
  // it started is killed.
  runs.stop_all(commands::kStoppedByQuit);
  // set() takes the sink's mutex, so once it returns no worker is still inside the old callback.
  // Later notifications are dropped.
  notifications->set(nullptr);
  notifier.reset();
  (*window).reset();
  // Waits for calls already accepted, which may still use host. Stopping the runs comes earlier so
  // that this wait does not last as long as an agent's work.
  dispatcher.wait_idle();
  runs.wait_idle();
  return 0;
}

}  // namespace

int run_shell_main(int argc, char** argv) {
  app::tune_allocator();
  // 1. The logger; without it the process stops at once.
  try {
    app::init_logging(app::LogDestination::Stdout);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cannot install the logger: %s\n", e.what());
    return 1;
  }
  // A std::exception from run() ends like its own early returns: the start-up message and exit
  // code 1.
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

}  // namespace tovanix::shell
