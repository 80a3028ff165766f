/*
 * Exposes the updater as commands that are registered by name. Each handler turns the updater's
 * result into JSON or an error text and logs failures on the way. An install depends on an earlier
 * check through the shared Updater, and its progress goes out as window events while the call is
 * still running.
 */
#include "shell/updater/updater_plugin.hpp"

#include "app/logging.hpp"
#include "app/window.hpp"

namespace tovanix::shell {

using commands::CommandCall;
using commands::CommandOutcome;
using nlohmann::ordered_json;

namespace {
constexpr std::string_view kLogTarget = "tovanix_lib::shell::updater";
}

void register_updater_plugin(commands::CommandTable& plugins, std::shared_ptr<Updater> updater) {
  // The captured shared_ptr keeps the updater alive as long as the handler exists.
  plugins.add("plugin:updater|check", [updater](CommandCall&) -> CommandOutcome {
    auto found = updater->check();
    if (!found) {
      app::logger(kLogTarget)->warn("update check failed: {}", found.error());
      return std::unexpected(std::move(found.error()));
    }
    if (!*found) return nullptr;
    return ordered_json{{"available", true},
                        {"version", (*found)->version},
                        {"notes", (*found)->notes},
                        {"date", (*found)->pub_date}};
  });
  auto install = [updater](CommandCall& call) -> CommandOutcome {
    auto window = call.window;
    auto done = updater->download_and_install(
        [window](std::uint64_t received, std::optional<std::uint64_t> total) {
          // A call may come without a window; the download then runs without progress events.
          if (!window) return;
          window->emit(kUpdateProgressEvent,
                       ordered_json{{"downloaded", received},
                                    {"total", total ? ordered_json(*total) : ordered_json()}});
        });
    if (!done) {
      app::logger(kLogTarget)->warn("update refused: {}", done.error());
      return std::unexpected(std::move(done.error()));
    }
    app::logger(kLogTarget)->info("update installed");
    return nullptr;
  };
  // Both names get the same handler, working on the same updater.
  plugins.add("plugin:updater|download_and_install", install);
  plugins.add("plugin:updater|install", install);
}

}  // namespace tovanix::shell
