// tovanix-headless: the headless command host without the desktop shell, so that a
// machine without a display loads no window or web view library.
#include "headless/headless_host.hpp"

int main() {
  return tovanix::headless::run_headless_main();
}
