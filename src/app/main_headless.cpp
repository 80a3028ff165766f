// tovanix-headless: the headless command host without the desktop shell, so that a
// machine without a display loads no window or web view library.
#include "app/usage.hpp"
#include "headless/headless_host.hpp"

int main(int argc, char** argv) {
  if (auto code = tovanix::app::answer_info_options(argc, argv, tovanix::app::Program::Headless)) {
    return *code;
  }
  return tovanix::headless::run_headless_main();
}
