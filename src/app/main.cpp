/*
 * Picks what the process becomes: --help and --version are answered first, then --headless
 * anywhere among the arguments wins over the desktop shell.
 */
#include <string_view>

#include "app/usage.hpp"
#include "headless/headless_host.hpp"
#include "shell/shell_main.hpp"

int main(int argc, char** argv) {
  if (auto code = tovanix::app::answer_info_options(argc, argv, tovanix::app::Program::Desktop)) {
    return *code;
  }
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--headless") return tovanix::headless::run_headless_main();
  }
  return tovanix::shell::run_shell_main(argc, argv);
}
