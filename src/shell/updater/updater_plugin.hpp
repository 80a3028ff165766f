#pragma once

#include <memory>

#include "commands/command_table.hpp"
#include "shell/updater/updater.hpp"

namespace tovanix::shell {

// Emitted to the calling window while an update downloads:
// {"downloaded": bytes, "total": bytes or null}.
inline constexpr std::string_view kUpdateProgressEvent = "updater-download-progress";

// plugin:updater|check {} -> {available, version, notes, date} or null;
// plugin:updater|download_and_install {} -> null once installed (also as "install").
void register_updater_plugin(commands::CommandTable& plugins, std::shared_ptr<Updater> updater);

}  // namespace tovanix::shell
