#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovanix::shell {

// The app's own scheme and origin: the embedded user interface lives here, and only pages
// of this origin get the IPC bridge.
inline constexpr std::string_view kAppScheme = "app";
inline constexpr std::string_view kAppHost = "localhost";
inline constexpr std::string_view kAppOrigin = "app://localhost";
inline constexpr std::string_view kEntryUrl = "app://localhost/index.html";

// The scheme, host and port of a URL in lower case ("https://example.com:8443"), or
// nothing when the text is not an absolute URL with a host.
std::optional<std::string> origin_of(std::string_view url);

bool is_app_origin(std::string_view url);

// What the web view does with a navigation to `url`.
enum class Navigation {
  Allow,          // stays in our origin (or the test origin the shell was started with)
  OpenInBrowser,  // an http(s) link: refused here, handed to the system browser
  Refuse,         // anything else
};

// `extra_origin` is the loopback origin a test page was loaded from; empty otherwise.
Navigation decide_navigation(std::string_view url, std::string_view extra_origin = {});

// The path part of an app:// URL without query or fragment ("/index.html"), or nothing
// when the URL is not of our origin.
std::optional<std::string> app_path_of(std::string_view url);

}  // namespace tovanix::shell
