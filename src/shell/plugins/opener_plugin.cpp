/*
 * Decides which links may leave the app and adds the command that opens them. The handler reads
 * the URL, asks is_openable_url() and only then calls the given opener, whose error text goes back
 * to the page. The check and the refusal text both take the scheme from lower_scheme().
 */
#include "shell/plugins/opener_plugin.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "commands/command_args.hpp"

namespace tovanix::shell {

namespace {
constexpr std::string_view kNotAllowed = "opening \"{}\" links is not allowed";

std::string lower_scheme(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos) return {};
  std::string scheme(url.substr(0, colon));
  std::ranges::transform(scheme, scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  const bool valid = !scheme.empty() && std::isalpha(static_cast<unsigned char>(scheme[0])) &&
                     std::ranges::all_of(scheme, [](unsigned char c) {
                       return std::isalnum(c) || c == '+' || c == '-' || c == '.';
                     });
  return valid ? scheme : std::string();
}
}  // namespace

bool is_openable_url(std::string_view url) {
  // The length 5 is needed: the list starts with a NUL, and without a length the view would end
  // there and be empty.
  if (url.find_first_of(std::string_view("\0\r\n\t ", 5)) != std::string_view::npos) return false;
  const std::string scheme = lower_scheme(url);
  // "mailto:" is 7 characters, so at least one must follow it.
  if (scheme == "mailto") return url.size() > 7;
  if (scheme != "http" && scheme != "https") return false;
  // A web link needs a host: "https:foo" or "http:///x" would be read as local paths.
  const auto rest = url.substr(scheme.size() + 1);
  return rest.starts_with("//") && rest.size() > 2 && rest[2] != '/';
}

void register_opener_plugin(commands::CommandTable& plugins, OpenUrl open) {
  plugins.add("plugin:opener|open",
              [open = std::move(open)](commands::CommandCall& call) -> commands::CommandOutcome {
                const commands::CommandArgs args("plugin:opener|open", call.args);
                auto url = args.required<std::string>("url");
                if (!url) return std::unexpected(std::move(url.error()));
                if (!is_openable_url(*url)) {
                  const auto scheme = lower_scheme(*url);
                  // The scheme is empty for text without a valid one, and the message then shows a
                  // pair of quotes with nothing between.
                  return std::unexpected(fmt::format(fmt::runtime(kNotAllowed), scheme));
                }
                if (auto opened = open(*url); !opened) {
                  return std::unexpected(std::move(opened.error()));
                }
                return nullptr;
              });
}

}  // namespace tovanix::shell
