#pragma once

#include "commands/command_table.hpp"

namespace tovanix::shell {

// plugin:store|get, set, delete, has, keys, clear, save, load over the host's store files
// (HostContext::stores): the same in-process store the settings commands use. set,
// delete and clear write the file before they answer.
void register_store_plugin(commands::CommandTable& plugins);

}  // namespace tovanix::shell
