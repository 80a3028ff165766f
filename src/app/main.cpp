#include <string_view>

#include "headless/headless_host.hpp"
#include "shell/shell_main.hpp"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--headless") return tovanix::headless::run_headless_main();
  }
  return tovanix::shell::run_shell_main(argc, argv);
}
