#include <cstdio>
#include <string_view>

#include "headless/headless_host.hpp"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--headless") return tovanix::headless::run_headless_main();
  }
  std::fputs(
      "The desktop window is not part of this build yet. Start the command host with:\n"
      "  tovanix --headless   (JSON requests on stdin, replies and events on stdout)\n",
      stderr);
  return 2;
}
