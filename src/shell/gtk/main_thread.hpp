#pragma once

#include <functional>

namespace tovanix::shell {

// Runs `work` on the GTK main thread, from any thread: results of commands and host
// events reach the web view only there.
void post_to_main_thread(std::function<void()> work);

}  // namespace tovanix::shell
