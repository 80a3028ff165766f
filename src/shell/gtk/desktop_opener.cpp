/*
 * Hands the URL to GIO's default handler and turns a failure into a returned string, copied before
 * the GError that holds it is freed.
 */
#include "shell/gtk/desktop_opener.hpp"

#include <gio/gio.h>

namespace tovanix::shell {

std::expected<void, std::string> open_with_desktop(const std::string& url) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return {};
  std::string text = error ? error->message : "no handler for the link";
  if (error) g_error_free(error);
  return std::unexpected(std::move(text));
}

}  // namespace tovanix::shell
