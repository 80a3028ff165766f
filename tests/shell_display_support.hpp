#pragma once

// Helpers of the shell's tests: an Xvfb display of the test's own and a run of the desktop
// program on a test page. Header-only, so the shared test support folder stays untouched.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "process/child_process.hpp"
#include "process/line_reader.hpp"

namespace tovanix::testing {

// Xvfb on a free display number (it picks one and writes it to a pipe); ended with the
// object.
class XvfbDisplay {
 public:
  XvfbDisplay() {
    // A display number of our own: -displayfd alone gives up when low numbers are taken.
    for (int attempt = 0; attempt < 8 && display_.empty(); ++attempt) {
      start(100 + (::getpid() * 7 + attempt * 131) % 800);
    }
  }

  void start(int number) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    process::UniqueFd read_end(fds[0]);
    process::UniqueFd write_end(fds[1]);
    // The child must inherit the write end: dup it without close-on-exec to a known number.
    const int inherited = ::fcntl(write_end.get(), F_DUPFD, 40);
    auto child = process::ChildProcess::spawn(
        {"Xvfb",
         {":" + std::to_string(number), "-displayfd", std::to_string(inherited), "-screen", "0",
          "1600x1200x24", "-nolisten", "tcp"},
         {},
         {},
         false,
         false,
         false});
    ::close(inherited);
    write_end.reset();
    if (!child) return;
    xvfb_.reset();
    xvfb_.emplace(std::move(*child));
    process::LineReader reader(std::move(read_end));
    std::string line;
    if (reader.next_line(line, std::chrono::seconds(60)) == process::LineReader::Status::Line &&
        !line.empty()) {
      display_ = ":" + line;
    }
  }
  ~XvfbDisplay() {
    if (xvfb_) xvfb_->kill_group();
  }
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;

  // ":N", or empty when Xvfb did not start.
  const std::string& display() const { return display_; }

 private:
  std::optional<process::ChildProcess> xvfb_;
  std::string display_;
};

// The environment the desktop program gets in tests: the display, a data folder of the
// test's own that is also its home (the user's shell profiles, which agent runs load, are
// not the test's: a run killed while pyenv rehashes leaves the user a lock that holds every
// later shell for a minute), no accessibility bus, and no logger filter unless the test
// gives one.
inline process::EnvPairs shell_env(const std::string& display, const std::filesystem::path& data,
                                   const std::string& bus = "unix:path=/nonexistent") {
  return {{"DISPLAY", display},
          {"HOME", data.string()},
          {"XDG_DATA_HOME", data.string()},
          {"DBUS_SESSION_BUS_ADDRESS", bus},
          {"NO_AT_BRIDGE", "1"},
          {"GTK_A11Y", "none"},
          {"LIBGL_ALWAYS_SOFTWARE", "1"}};
}

struct ShellRun {
  std::vector<std::string> stdout_lines;
  std::optional<nlohmann::json> report;  // the first test report the page sent
  bool exited = false;
};

inline constexpr std::string_view kReportPrefix = "TOVANIX-TEST-REPORT ";

// Starts the program on a test page and reads its output until it exits (the page asks it
// to quit after its report). The limit only guards against a hung test.
inline ShellRun run_shell(std::vector<std::string> args, const process::EnvPairs& env,
                          std::chrono::seconds limit = std::chrono::seconds(120)) {
  ShellRun run;
  process::SpawnOptions options{TOVANIX_BINARY, std::move(args), {}, env, false, true, false};
  // A filter in the test's own environment must not reach the program.
  ::unsetenv("SPDLOG_LEVEL");
  auto child = process::ChildProcess::spawn(options);
  if (!child) return run;
  process::LineReader reader(child->take_stdout());
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    const auto status = reader.next_line(line, left);
    if (status != process::LineReader::Status::Line) {
      run.exited = status == process::LineReader::Status::End;
      break;
    }
    run.stdout_lines.push_back(line);
    if (!run.report && line.starts_with(kReportPrefix)) {
      run.report = nlohmann::json::parse(line.substr(kReportPrefix.size()), nullptr, false);
    }
  }
  if (auto status = child->wait_for(std::chrono::seconds(30)); !status || !*status) {
    child->kill_group();
  }
  return run;
}

}  // namespace tovanix::testing
