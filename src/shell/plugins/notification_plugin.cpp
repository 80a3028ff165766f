/*
 * Adds one command that reads three required texts and hands them to the shared sink. The first
 * one that fails ends the call with its error, before anything is shown. Success answers null even
 * when the sink has no callback set, so the page cannot tell a dropped notification from a
 * delivered one.
 */
#include "shell/plugins/notification_plugin.hpp"

#include "commands/command_args.hpp"

namespace tovanix::shell {

void register_notification_plugin(commands::CommandTable& plugins,
                                  std::shared_ptr<NotificationSink> sink) {
  plugins.add("plugin:notification|notify",
              [sink = std::move(sink)](commands::CommandCall& call) -> commands::CommandOutcome {
                const commands::CommandArgs args("plugin:notification|notify", call.args);
                auto title = args.required<std::string>("title");
                if (!title) return std::unexpected(std::move(title.error()));
                auto body = args.required<std::string>("body");
                if (!body) return std::unexpected(std::move(body.error()));
                auto target = args.required<std::string>("target");
                if (!target) return std::unexpected(std::move(target.error()));
                // Runs the sink's callback on this thread with the sink's mutex held, so the
                // callback must not call the sink again.
                sink->show(std::move(*title), std::move(*body), std::move(*target));
                return nullptr;
              });
}

}  // namespace tovanix::shell
