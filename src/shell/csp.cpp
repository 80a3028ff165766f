/*
 * Assembles the content security policy text from fixed sources and the origins set at build time.
 * content_security_policy() starts the style, font and connect lists with fixed keywords, lets
 * append_sources() add the origins that pass its filter, and has directive() turn each list into
 * one directive, joined with "; ". An empty origin field adds nothing.
 */
#include "shell/csp.hpp"

#include <fmt/format.h>

#include <sstream>
#include <vector>

#include "shell/build_config.hpp"

namespace tovanix::shell {

namespace {

// Splits on spaces and keeps only origins ("https://x", "wss://*.x"): a value of the
// build must not end the directive, start another or widen it with a keyword.
void append_sources(std::vector<std::string>& out, std::string_view sources) {
  std::istringstream words{std::string(sources)};
  std::string word;
  while (words >> word) {
    // The word is dropped whole: "'unsafe-eval'" fails on its quotes, while the words around it
    // are still considered.
    if (word.find_first_of(";,'\"") != std::string::npos) continue;
    if (word.find("://") == std::string::npos) continue;
    out.push_back(word);
  }
}

std::string directive(std::string_view name, std::vector<std::string> sources) {
  std::string text(name);
  for (const auto& source : sources) {
    text += ' ';
    text += source;
  }
  return text;
}

}  // namespace

CspOrigins CspOrigins::from_build() {
  // Filled by position, so this order must match the field order of CspOrigins; the fields are all
  // strings, and a swap would compile unnoticed.
  return {build::kCspApiOrigin,          build::kCspUploadOrigin,    build::kCspFontStyleOrigin,
          build::kCspFontOrigin,         build::kCspRealtimeOrigins, build::kCspErrorReportOrigins,
          build::kCspExtraConnectOrigins};
}

std::string content_security_policy(const CspOrigins& origins) {
  // Keywords are placed directly, because append_sources() would drop them for their quotes.
  std::vector<std::string> style{"'self'", "'unsafe-inline'"};
  append_sources(style, origins.font_styles);
  std::vector<std::string> font{"'self'"};
  append_sources(font, origins.fonts);
  std::vector<std::string> connect{"'self'"};
  append_sources(connect, origins.api);
  append_sources(connect, origins.uploads);
  append_sources(connect, origins.realtime);
  append_sources(connect, origins.error_reports);
  append_sources(connect, origins.extra_connect);

  const std::vector<std::string> parts{
      directive("default-src", {"'self'"}),
      directive("base-uri", {"'self'"}),
      directive("object-src", {"'none'"}),
      directive("script-src", {"'self'"}),
      directive("style-src", std::move(style)),
      directive("font-src", std::move(font)),
      directive("img-src", {"'self'", "data:", "blob:", "https:"}),
      directive("connect-src", std::move(connect)),
  };
  return fmt::format("{}", fmt::join(parts, "; "));
}

}  // namespace tovanix::shell
