#pragma once

#include <string>
#include <string_view>

namespace tovanix::shell {

// The outside origins the content security policy allows; values of the build. Each field
// is one origin or several separated by spaces.
struct CspOrigins {
  std::string api;            // the service's API origin
  std::string uploads;        // object storage that attachments are uploaded to
  std::string font_styles;    // the web-font provider's stylesheet origin
  std::string fonts;          // the web-font provider's font origin
  std::string realtime;       // Ably over HTTPS and secure WebSocket
  std::string error_reports;  // the error-reporting service's ingest origins
  std::string extra_connect;  // further connect-src origins (a trial build's local service)

  static CspOrigins from_build();
};

// The policy set on every document of the app's own scheme.
std::string content_security_policy(const CspOrigins& origins);

}  // namespace tovanix::shell
