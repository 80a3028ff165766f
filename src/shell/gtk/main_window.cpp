#include "shell/gtk/main_window.hpp"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "app/app_identity.hpp"
#include "app/logging.hpp"
#include "shell/app_origin.hpp"
#include "shell/embedded_assets.hpp"
#include "shell/gtk/app_menu.hpp"
#include "shell/gtk/bridge_script.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/shell_config.hpp"

namespace tovanix::shell {

namespace {

constexpr std::string_view kLogTarget = "tovanix_lib::shell";
constexpr std::string_view kTestReportHandler = "tovanixTestReport";
constexpr std::string_view kTestReportPrefix = "TOVANIX-TEST-REPORT ";
constexpr std::string_view kForeignOrigin = "a call from a page of another origin was refused";
// The web view's memory budgets (see memory_lean_web_context).
constexpr unsigned kPageMemoryBudgetMb = 160;
constexpr unsigned kNetworkMemoryBudgetMb = 64;
// Shares of the page budget: 0.4 of 160 MB drops caches at 64 MB, 0.6 starts the stricter release
// at 96 MB. The first must stay below the second.
constexpr double kReleaseCachesShare = 0.4;
constexpr double kReleaseAllShare = 0.6;
constexpr double kMemoryPollSeconds = 10;

std::shared_ptr<spdlog::logger> log() {
  return app::logger(kLogTarget);
}

}  // namespace

// Main-thread state shared with the signal handlers and with posted work; `view` is
// cleared when the window goes, so late results and events fall on the floor.
struct MainWindow::State {
  explicit State(MainWindowOptions given) : options(std::move(given)) {}

  MainWindowOptions options;
  IpcDispatcher* dispatcher = nullptr;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::string extra_origin;  // the loopback origin of a test page
  std::shared_ptr<app::Window> host_window;
  GObjectPtr<WebKitUserContentManager> content;
  std::weak_ptr<State> self;  // for work posted from other threads
};

namespace {

using State = MainWindow::State;

GVariant* valid_string(std::string_view text) {
  return g_variant_new_take_string(
      g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
}

// Calls a function body in the page, from any thread, with `arguments` (a floating
// dictionary, taken) as its parameters, while the view shows our own origin. Events and the
// answers to the page's calls both go this way, in the order they were posted. One body for
// every call, the data its arguments: a script with the data written into it would be
// compiled, and its code cached, each time. WebKit turns the arguments into script values in
// a context of its own, on the main thread: nothing of ours touches a script object.
void call_in_page(std::weak_ptr<State> state, std::string_view body, GVariant* arguments) {
  std::shared_ptr<GVariant> packed(g_variant_ref_sink(arguments), g_variant_unref);
  post_to_main_thread([state = std::move(state), body, packed = std::move(packed)] {
    const auto alive = state.lock();
    const char* uri = alive && alive->view ? webkit_web_view_get_uri(alive->view) : nullptr;
    if (uri && is_app_origin(uri)) {
      webkit_web_view_call_async_javascript_function(alive->view, body.data(),
                                                     static_cast<gssize>(body.size()), packed.get(),
                                                     nullptr, nullptr, nullptr, nullptr, nullptr);
    }
  });
}

// The window commands see. Events are posted to the main thread and delivered only
// while the view shows our own origin.
class ShellWindow final : public app::Window {
 public:
  ShellWindow(std::weak_ptr<State> state, app::AppPaths paths)
      : state_(std::move(state)), paths_(std::move(paths)) {}

  void emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    // Compact JSON with non-ASCII text left as it is; the replace handler turns invalid UTF-8 into
    // U+FFFD where dump would otherwise throw.
    emit_json(event, payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }

  void emit_json(std::string_view event, std::string_view text) override {
    static constexpr std::string_view kDeliver =
        "window.__TOVANIX_IPC_DELIVER__ && window.__TOVANIX_IPC_DELIVER__(event, payload);";
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert_value(&arguments, "event",
                                g_variant_new_string(std::string(event).c_str()));
    g_variant_dict_insert_value(&arguments, "payload", valid_string(text));
    call_in_page(state_, kDeliver, g_variant_dict_end(&arguments));
  }

  std::expected<std::filesystem::path, std::string> app_local_data_dir() const override {
    return paths_.app_local_data_dir();
  }

 private:
  std::weak_ptr<State> state_;
  app::AppPaths paths_;
};

// --- the app:// scheme ---------------------------------------------------------------

void finish_not_found(WebKitURISchemeRequest* request) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void finish_with(WebKitURISchemeRequest* request, GInputStream* stream, gint64 length,
                 std::string_view path, const std::string& csp) {
  // The response holds its own reference to the stream, so callers may release theirs as soon as
  // this returns.
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  const std::string type(mime_type_for(path));
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", csp.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// A file of the test page's folder; never one outside it.
std::optional<std::string> read_test_file(const std::filesystem::path& dir, std::string_view path) {
  // Appending an absolute path would replace `dir` altogether, so the root is stripped first:
  // "/assets/a.js" becomes "assets/a.js", and "/" becomes empty and stands for index.html.
  std::filesystem::path relative = std::filesystem::path(std::string(path)).relative_path();
  if (relative.empty()) relative = "index.html";
  for (const auto& part : relative) {
    // Compared by whole component: "a/../b" is refused, while a file named "a..b" passes.
    if (part == "..") return std::nullopt;
  }
  std::ifstream in(dir / relative, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void serve_app_scheme(WebKitURISchemeRequest* request, gpointer data) {
  auto* state = static_cast<State*>(data);
  const auto path = app_path_of(webkit_uri_scheme_request_get_uri(request));
  if (!path) return finish_not_found(request);
  const std::string& csp = state->options.content_security_policy;
  // The test folder wins over the user interface folder. Once either is set the embedded assets
  // are not consulted, so a file missing from the folder is answered with not found.
  const auto& dir =
      state->options.test_page_dir.empty() ? state->options.ui_dir : state->options.test_page_dir;
  if (!dir.empty()) {
    auto bytes = read_test_file(dir, *path);
    if (!bytes) return finish_not_found(request);
    const gsize size = bytes->size();
    // g_bytes_new copies the data and the stream keeps its own reference, so `bytes` and `owned`
    // may both go before WebKit has read anything.
    GBytes* owned = g_bytes_new(bytes->data(), size);
    GObjectPtr<GInputStream> stream =
        GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(owned));
    g_bytes_unref(owned);
    return finish_with(request, stream.get(), static_cast<gint64>(size), *path, csp);
  }
  const auto asset = find_embedded_asset(*path);
  if (!asset) return finish_not_found(request);
  // The embedded bytes live as long as the program: no copy, nothing to free.
  GObjectPtr<GInputStream> stream =
      GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_data(
          asset->bytes.data(), static_cast<gssize>(asset->bytes.size()), nullptr));
  finish_with(request, stream.get(), static_cast<gint64>(asset->bytes.size()), asset->path, csp);
}

// --- IPC -----------------------------------------------------------------------------

bool view_shows_our_origin(const State& state) {
  if (!state.view) return false;
  const char* uri = webkit_web_view_get_uri(state.view);
  return uri != nullptr && is_app_origin(uri);
}

// A call of the bridge: "{id} {request}". Answered through the page's answer function,
// not a script message reply: a reply's value must be made in the script context WebKit
// keeps for the purpose, which it lets go when idle and makes anew, and a value of any
// other context (an older one, kept alive by a slow call) broke its heap.
void on_ipc_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* state = static_cast<State*>(data);
  JSCValue* message = webkit_javascript_result_get_js_value(result);
  if (!view_shows_our_origin(*state) || !jsc_value_is_string(message)) {
    log()->warn("{}", kForeignOrigin);
    return;
  }
  gchar* text = jsc_value_to_string(message);
  const std::string posted = text ? text : "";
  g_free(text);
  const auto call = split_ipc_call(posted);
  if (!call) {
    log()->warn("a bridge call without its number was dropped");
    return;
  }
  const std::int64_t id = call->id;

  static constexpr std::string_view kAnswer =
      "window.__TOVANIX_IPC_ANSWER__ && window.__TOVANIX_IPC_ANSWER__(id, reply);";
  auto answer = [self = state->self, id](const commands::CommandOutcome& outcome) {
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert_value(&arguments, "id", g_variant_new_double(static_cast<double>(id)));
    g_variant_dict_insert_value(&arguments, "reply", valid_string(encode_ipc_reply(outcome)));
    call_in_page(self, kAnswer, g_variant_dict_end(&arguments));
  };
  state->dispatcher->dispatch(call->request, state->host_window, std::move(answer));
}

void on_test_report(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  gchar* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  const std::string report = text ? text : "";
  g_free(text);
  // A string_view has no terminator, so its length goes in as the precision. The flush below
  // matters when stdout is a pipe, where the line would otherwise sit in the buffer.
  std::fprintf(stdout, "%.*s%s\n", static_cast<int>(kTestReportPrefix.size()),
               kTestReportPrefix.data(), report.c_str());
  std::fflush(stdout);
  // With exceptions off, malformed text gives a discarded value that is not an object, so such a
  // report is only printed. {"quit": true} is printed and then ends the main loop, if one is
  // running.
  const auto parsed = nlohmann::json::parse(report, nullptr, false);
  if (parsed.is_object() && parsed.value("quit", false) && gtk_main_level() > 0) gtk_main_quit();
}

// --- navigation ----------------------------------------------------------------------

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  auto* state = static_cast<State*>(data);
  // Response decisions are not handled here; FALSE leaves them to WebKit's default.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string url = uri ? uri : "";
  const Navigation verdict = decide_navigation(url, state->extra_origin);
  // An allowed URL is used only for navigation in the view itself. A link to our own page that
  // asks for a new window is ignored without a log line, so no second window appears.
  if (verdict == Navigation::Allow && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  webkit_policy_decision_ignore(decision);
  // Only a click of the user sends a link to the browser; a page cannot open it unasked.
  if (verdict == Navigation::OpenInBrowser && webkit_navigation_action_is_user_gesture(action) &&
      state->options.open_in_browser) {
    if (auto opened = state->options.open_in_browser(url); !opened) {
      log()->warn("cannot open a link in the browser: {}", opened.error());
    }
  } else if (verdict != Navigation::Allow) {
    // Also reached for a browser link that came without a user gesture, or when no open_in_browser
    // was given.
    log()->info("navigation away from the app refused");
  }
  return TRUE;
}

// --- automation (tests only) ---------------------------------------------------------

GtkWidget* on_automation_create_web_view(WebKitAutomationSession*, gpointer data) {
  // Automation is handed the existing view, not a new one; create has marked it as controlled by
  // automation.
  return GTK_WIDGET(static_cast<State*>(data)->view);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, std::string(app::kProductName).c_str());
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), data);
}

// The web view's processes tuned for an app that stays open all day beside others: one
// page, no back-and-forward cache, no resource cache worth keeping, and caches handed back
// once a process grows past a share of its budget. Made once: later windows share it.
WebKitWebContext* memory_lean_web_context() {
  static WebKitWebContext* const context = [] {
    // Budgets in MB: the page's process holds the app and its longest chat; the network
    // process only fetches. Caches go at the lower share, at the higher everything that
    // can be rebuilt; the process is never killed for its size.
    auto* network = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(network, kNetworkMemoryBudgetMb);
    // Applies to network processes started from now on, so it has to come before the context is
    // made.
    webkit_website_data_manager_set_memory_pressure_settings(network);
    webkit_memory_pressure_settings_free(network);

    auto* page = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(page, kPageMemoryBudgetMb);
    webkit_memory_pressure_settings_set_conservative_threshold(page, kReleaseCachesShare);
    webkit_memory_pressure_settings_set_strict_threshold(page, kReleaseAllShare);
    webkit_memory_pressure_settings_set_poll_interval(page, kMemoryPollSeconds);
    // The settings are a construct-only property, which is why the context is built with
    // g_object_new. It keeps a copy, so `page` can be freed.
    auto* made = WEBKIT_WEB_CONTEXT(
        g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", page, nullptr));
    webkit_memory_pressure_settings_free(page);
    webkit_web_context_set_cache_model(made, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    return made;
  }();
  return context;
}

}  // namespace

std::expected<std::unique_ptr<MainWindow>, std::string> MainWindow::create(
    MainWindowOptions options, IpcDispatcher& dispatcher) {
  auto state = std::make_shared<State>(std::move(options));
  state->dispatcher = &dispatcher;
  state->self = state;
  state->host_window = std::make_shared<ShellWindow>(state, state->options.paths);
  State* raw = state.get();

  std::string entry(kEntryUrl);
  if (!state->options.test_page_url.empty()) {
    entry = state->options.test_page_url;
    if (!is_app_origin(entry)) state->extra_origin = origin_of(entry).value_or("");
  }

  WebKitWebContext* context = memory_lean_web_context();
  webkit_web_context_register_uri_scheme(context, std::string(kAppScheme).c_str(), serve_app_scheme,
                                         raw, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
  if (state->options.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), raw);
  }

  state->content = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  WebKitUserContentManager* content = state->content.get();
  const std::string allow = std::string(kAppOrigin) + "/*";
  const char* allow_list[] = {allow.c_str(), nullptr};
  WebKitUserScript* bridge = webkit_user_script_new(
      std::string(kBridgeScript).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(content, bridge);
  webkit_user_script_unref(bridge);
  g_signal_connect(
      content, (std::string("script-message-received::") + std::string(kIpcHandlerName)).c_str(),
      G_CALLBACK(on_ipc_message), raw);
  webkit_user_content_manager_register_script_message_handler(content,
                                                              std::string(kIpcHandlerName).c_str());
  if (!state->options.test_page_dir.empty() || !state->options.test_page_url.empty()) {
    g_signal_connect(
        content,
        (std::string("script-message-received::") + std::string(kTestReportHandler)).c_str(),
        G_CALLBACK(on_test_report), raw);
    webkit_user_content_manager_register_script_message_handler(
        content, std::string(kTestReportHandler).c_str());
  }

  GtkWidget* view_widget = GTK_WIDGET(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
      "is-controlled-by-automation", state->options.automation ? TRUE : FALSE, nullptr));
  state->view = WEBKIT_WEB_VIEW(view_widget);
  g_signal_connect(view_widget, "decide-policy", G_CALLBACK(on_decide_policy), raw);
  WebKitSettings* settings = webkit_web_view_get_settings(state->view);
  webkit_settings_set_enable_developer_extras(settings, state->options.automation ? TRUE : FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // Drawn in the page's process without GL: compositing layers and their GL buffers took
  // more memory than the page itself, and a chat scrolls smoothly without them.
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_webgl(settings, FALSE);
  // A test page's console lines help explain a failing test.
  if (!state->options.test_page_url.empty()) {
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  }
  g_signal_connect(
      view_widget, "load-failed",
      G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer) {
        log()->warn("page load failed: {}", error ? error->message : "unknown");
        return FALSE;
      }),
      nullptr);
  g_signal_connect(
      view_widget, "web-process-terminated",
      G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
        log()->error("the web view's process ended (reason {})", static_cast<int>(reason));
      }),
      nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  state->window = window;
  gtk_window_set_title(GTK_WINDOW(window), std::string(kMainWindowTitle).c_str());
  gtk_widget_set_name(window, std::string(kMainWindowLabel).c_str());
  gtk_window_set_role(GTK_WINDOW(window), std::string(kMainWindowLabel).c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), kMainWindowWidth, kMainWindowHeight);
  GdkGeometry minimum{};
  minimum.min_width = kMainWindowMinWidth;
  minimum.min_height = kMainWindowMinHeight;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &minimum, GDK_HINT_MIN_SIZE);

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(box), build_app_menu_bar(GTK_WINDOW(window), state->view), FALSE,
                     FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), view_widget, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), box);

  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     static_cast<State*>(data)->view = nullptr;
                     static_cast<State*>(data)->window = nullptr;
                     if (gtk_main_level() > 0) gtk_main_quit();
                   }),
                   raw);

  webkit_web_view_load_uri(state->view, entry.c_str());
  gtk_widget_show_all(window);
  log()->info("main window ready");
  return std::unique_ptr<MainWindow>(new MainWindow(std::move(state)));
}

MainWindow::~MainWindow() {
  // Emits "destroy" before returning, and that handler uses the State; state_ is released only
  // after this body, so the pointer is still valid. A window already closed is null here and is
  // not destroyed twice.
  if (state_->window) gtk_widget_destroy(state_->window);
}

GtkWindow* MainWindow::gtk_window() const {
  return state_->window ? GTK_WINDOW(state_->window) : nullptr;
}

std::shared_ptr<app::Window> MainWindow::host_window() const {
  // The caller may keep this beyond the MainWindow; its events then find no State and are dropped.
  return state_->host_window;
}

}  // namespace tovanix::shell
