/*
 * Decides by origin where a URL may be opened and which embedded path it names. origin_of()
 * reduces a URL to scheme, host and port through GLib's parser, and the origin checks compare that
 * result rather than the raw text, so letter case, path and query do not affect them.
 */
#include "shell/app_origin.hpp"

#include <glib.h>

#include <algorithm>
#include <memory>

namespace tovanix::shell {

namespace {

struct UriFree {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};
using UriPtr = std::unique_ptr<GUri, UriFree>;

UriPtr parse(std::string_view url) {
  const std::string text(url);
  return UriPtr(g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr));
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return g_ascii_tolower(c); });
  return out;
}

std::string scheme_of(std::string_view url) {
  const auto uri = parse(url);
  return uri ? lower(g_uri_get_scheme(uri.get())) : std::string();
}

}  // namespace

std::optional<std::string> origin_of(std::string_view url) {
  const auto uri = parse(url);
  if (!uri) return std::nullopt;
  const char* host = g_uri_get_host(uri.get());
  if (host == nullptr || *host == '\0') return std::nullopt;
  std::string origin = lower(g_uri_get_scheme(uri.get())) + "://" + lower(host);
  // GLib gives -1 when no port is written. A written default port is kept, so an https origin with
  // ":443" differs from the same one without it.
  if (const int port = g_uri_get_port(uri.get()); port > 0) origin += ":" + std::to_string(port);
  return origin;
}

bool is_app_origin(std::string_view url) {
  return origin_of(url) == kAppOrigin;
}

Navigation decide_navigation(std::string_view url, std::string_view extra_origin) {
  const auto origin = origin_of(url);
  if (origin == kAppOrigin) return Navigation::Allow;
  if (origin && !extra_origin.empty() && *origin == extra_origin) return Navigation::Allow;
  // about:blank carries no content of anyone's; the web view uses it for new frames.
  if (url == "about:blank") return Navigation::Allow;
  const std::string scheme = scheme_of(url);
  if (origin && (scheme == "http" || scheme == "https")) return Navigation::OpenInBrowser;
  return Navigation::Refuse;
}

std::optional<std::string> app_path_of(std::string_view url) {
  if (!is_app_origin(url)) return std::nullopt;
  // Not null here, since is_app_origin() has already parsed the same text.
  const auto uri = parse(url);
  std::string path = g_uri_get_path(uri.get());
  if (path.empty()) path = "/";
  return path;
}

}  // namespace tovanix::shell
