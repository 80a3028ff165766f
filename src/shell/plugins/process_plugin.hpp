#pragma once

#include <functional>

#include "commands/command_table.hpp"

namespace tovanix::shell {

// plugin:process|relaunch {}: `relaunch` starts the program again in place of this
// process. It does not come back when it works.
void register_process_plugin(commands::CommandTable& plugins,
                             std::function<std::expected<void, std::string>()> relaunch);

}  // namespace tovanix::shell
