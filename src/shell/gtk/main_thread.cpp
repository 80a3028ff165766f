/*
 * Queues the work as a one-shot idle source at default priority, so earlier posts run first; the
 * source's destroy notifier deletes the heap copy afterwards.
 */
#include "shell/gtk/main_thread.hpp"

#include <glib.h>

namespace tovanix::shell {

void post_to_main_thread(std::function<void()> work) {
  auto* task = new std::function<void()>(std::move(work));  // owned by the idle source
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      task, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace tovanix::shell
