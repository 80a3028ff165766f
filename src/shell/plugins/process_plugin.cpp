/*
 * Adds one command that ignores its arguments and runs the given callback: a failure becomes the
 * call's error text, and a callback that returns success answers null.
 */
#include "shell/plugins/process_plugin.hpp"

namespace tovanix::shell {

void register_process_plugin(commands::CommandTable& plugins,
                             std::function<std::expected<void, std::string>()> relaunch) {
  plugins.add("plugin:process|relaunch",
              [relaunch = std::move(relaunch)](commands::CommandCall&) -> commands::CommandOutcome {
                if (auto done = relaunch(); !done) return std::unexpected(std::move(done.error()));
                return nullptr;
              });
}

}  // namespace tovanix::shell
