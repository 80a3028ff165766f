#pragma once
// What the benchmarks share: a headless host driven over its pipes, run requests, and
// what /proc tells about a process.
#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "process/child_process.hpp"
#include "process/line_reader.hpp"

namespace tovanix::bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start);
double median(std::vector<double> values);
void write_all(int fd, std::string_view text);

// A headless host process: requests in on its standard input, replies and events out.
// Its logs are off, so that nothing but lines of the protocol is in the way.
class HostSession {
 public:
  static std::expected<HostSession, std::string> start(const std::vector<std::string>& command,
                                                       const fs::path& work_dir);
  void send(const nlohmann::json& request);
  // The next line, parsed; nothing at the end of the output or after `limit`.
  std::optional<nlohmann::json> next(std::chrono::milliseconds limit);
  // Sends a command no host knows and waits for its reply: the host is up and serving.
  bool ready();
  // Ends the input and waits for the host to finish its runs and exit.
  void finish();
  pid_t pid() const { return process_.pid(); }
  process::ChildProcess& process() { return process_; }

 private:
  HostSession(process::ChildProcess process, process::UniqueFd input, process::UniqueFd output)
      : process_(std::move(process)), input_(std::move(input)), output_(std::move(output)) {}
  process::ChildProcess process_;
  process::UniqueFd input_;
  process::LineReader output_;
  std::string line_;
};

// A run_agent_stream request with the arguments every run has.
nlohmann::json stream_request(int id, const std::string& response_id, const fs::path& project_dir,
                              const std::string& provider, const std::string& prompt);
nlohmann::json stop_request(int id, const std::string& response_id);

// A process's resident memory, threads, open descriptors and CPU time (its threads', the
// ended ones too, not its children's), from /proc.
struct ProcessFigures {
  double rss_mb = 0;
  int threads = 0;
  int descriptors = 0;
  double cpu_ms = 0;
};
ProcessFigures figures_of(pid_t pid);

// The binaries beside the benchmark: the desktop program and the headless one.
inline const std::vector<std::string> kHeadlessCommand = {TOVANIX_HEADLESS_BINARY};
inline const std::vector<std::string> kDesktopHeadlessCommand = {TOVANIX_BINARY, "--headless"};

void soak(const fs::path& work_dir);

}  // namespace tovanix::bench
