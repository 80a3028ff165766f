#pragma once

namespace tovanix::shell {

// The desktop program: logger, shared state, plugins, command table, main window, tray
// icon and menus, then the GTK main loop until the window closes. A failure to start
// prints "error while running Tovanix: ..." and gives a non-zero exit code.
int run_shell_main(int argc, char** argv);

}  // namespace tovanix::shell
