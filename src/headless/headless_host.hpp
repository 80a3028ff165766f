#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "app/app_paths.hpp"
#include "app/worker_pool.hpp"
#include "commands/command_table.hpp"
#include "commands/host_context.hpp"
#include "process/line_reader.hpp"
#include "process/unique_fd.hpp"

namespace tovanix::headless {

// Serves the command table over JSON lines: one request a line in, one reply a line
// out, host events as lines of their own. Used by integration tests, benchmarks and
// machines without a display.
class HeadlessHost {
 public:
  using LineWriter = std::function<void(const std::string& line)>;

  // `write` gets one line a call; with several_lines_per_write, the chunks a streaming run
  // had at hand together may come in one call, as lines joined by line feeds.
  HeadlessHost(commands::HostContext& context, commands::CommandTable table, app::AppPaths paths,
               LineWriter write, bool several_lines_per_write = false);

  // Reads requests until the input ends, then waits until every accepted run has sent
  // its final chunk. When `quit` is signalled instead, the runs under way are not waited
  // for: each ends at once with its final chunk, and all it started is killed.
  void serve(process::UniqueFd input, const process::Canceller* quit = nullptr);

  // Accepts one request line; the command runs on the worker pool and its reply (and any
  // events) go to the writer.
  void handle_line(const std::string& line);

  // Until every accepted command has replied and every run has ended.
  void wait_idle();

 private:
  class Window;
  void reply(const nlohmann::ordered_json& id, const commands::CommandOutcome& outcome);

  commands::HostContext& context_;
  commands::CommandTable table_;
  LineWriter write_;
  std::shared_ptr<Window> window_;
  app::WorkerPool pool_;
};

// One host event as the line the headless host writes for it.
std::string event_line(std::string_view event, const nlohmann::ordered_json& payload);
std::string event_line(std::string_view event, std::string_view payload_json);

// Runs `tovanix --headless` on the process's standard input and output.
int run_headless_main();

}  // namespace tovanix::headless
