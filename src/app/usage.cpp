/*
 * Scans the arguments for an information option, prints the matching text to standard output and
 * hands back the exit code. The first such option in argument order decides, and anything else is
 * passed over without a message. The program only changes the help text and the name in front of
 * the version.
 */
#include "app/usage.hpp"

#include <cstdio>
#include <string_view>

#include "app/app_identity.hpp"

namespace tovanix::app {

namespace {

constexpr std::string_view kDesktopUsage = R"(Usage: tovanix [--headless]

The Tovanix desktop app: project chats where people and AI agents work
together. It runs the agents registered on this machine when a project
message mentions them, and streams their replies into the channel.

Options:
  --headless      run the command host without a window: requests are read
                  as JSON lines on standard input, answers and events are
                  written to standard output (the same as tovanix-headless)
  --help          show this text and exit
  --version       show the version and exit

Settings, the sign-in and the local agents are kept in
$XDG_DATA_HOME/com.tovanix.hub (~/.local/share/com.tovanix.hub); keys in the
desktop's credential store (Secret Service).
)";

constexpr std::string_view kHeadlessUsage = R"(Usage: tovanix-headless

The Tovanix command host without a window, for machines without a display:
it reads requests as JSON lines on standard input and writes their answers
and events (agent output among them) as JSON lines to standard output.
SIGTERM or a closed input ends it; every run under way is stopped first.

Options:
  --help          show this text and exit
  --version       show the version and exit
)";

}  // namespace

std::optional<int> answer_info_options(int argc, char** argv, Program program) {
  // Starts at 1 because argv[0] is by convention the program's name. With "--headless --version"
  // the first is skipped and the version is printed.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    if (arg == "--help" || arg == "-h") {
      const auto text = program == Program::Desktop ? kDesktopUsage : kHeadlessUsage;
      std::fwrite(text.data(), 1, text.size(), stdout);
      return 0;
    }
    if (arg == "--version") {
      // A string_view need not end in a null byte, so the length goes along as the precision,
      // which printf expects as an int.
      std::printf("%s %.*s\n", program == Program::Desktop ? "tovanix" : "tovanix-headless",
                  static_cast<int>(kVersion.size()), kVersion.data());
      return 0;
    }
  }
  return std::nullopt;
}

}  // namespace tovanix::app
