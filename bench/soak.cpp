// The soak: 1,000 runs of every provider and every ending, 8 at a time. The runs that end
// by success, failure, time-out or stop go through a headless host in this process (its
// time limits short, the direct route pointed at a loopback stand-in of the Messages
// API); the runs that end by quitting go through tovanix-headless processes, each sent a
// SIGTERM while its runs are under way. Prints, before and after: processes carrying the
// soak's mark (agents left behind), and this process's open descriptors and threads.
#include <fmt/format.h>
#include <signal.h>
#include <spdlog/spdlog.h>

#include <condition_variable>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "app/app_paths.hpp"
#include "bench_support.hpp"
#include "commands/command_table.hpp"
#include "commands/host_context.hpp"
#include "headless/headless_host.hpp"
#include "support/loopback_http_server.hpp"

namespace tovanix::bench {

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr int kRuns = 1000;
constexpr int kAtOnce = 8;
constexpr std::string_view kMarkVariable = "TOVANIX_SOAK_MARK";
const std::vector<std::string> kProviders = {"custom", "claude", "codex", "gemini", "direct"};
const std::vector<std::string> kEndings = {"success", "failure", "timeout", "stop", "quit"};

// Processes other than this one whose environment carries the soak's mark.
int marked_processes(const std::string& mark) {
  const std::string wanted = std::string(kMarkVariable) + "=" + mark;
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (std::stoi(name) == ::getpid()) continue;
    std::ifstream environ(entry.path() / "environ", std::ios::binary);
    std::string variable;
    while (std::getline(environ, variable, '\0')) {
      if (variable == wanted) {
        ++count;
        break;
      }
    }
  }
  return count;
}

struct Snapshot {
  int marked = 0;
  ProcessFigures self;
};

Snapshot snapshot(const std::string& mark) {
  return {marked_processes(mark), figures_of(::getpid())};
}

// The stand-in Messages API: the prompt names how the reply goes. Attachment downloads
// from the service are not found.
void messages_api(const testing::HttpExchange& exchange, testing::HttpReply& reply) {
  if (exchange.target.find("/v1/messages") == std::string::npos) {
    reply.send(404, "Not Found", "{}");
    return;
  }
  const auto has = [&](std::string_view word) {
    return exchange.body.find(std::string("\"") + std::string(word) + "\"") != std::string::npos;
  };
  if (has("failure")) {
    reply.send(500, "Internal Server Error", R"({"error":{"message":"overloaded"}})");
    return;
  }
  reply.start_stream();
  if (has("timeout")) {
    reply.wait_for_close();
    return;
  }
  reply.write("data: {\"type\":\"content_block_delta\",\"delta\":{\"text\":\"first\"}}\n\n");
  if (has("stop")) {
    reply.wait_for_close();
    return;
  }
  reply.write("data: {\"type\":\"message_stop\"}\n\n");
}

json run_request(int id, const std::string& response_id, const fs::path& dir,
                 const std::string& provider, const std::string& ending) {
  if (provider == "direct") {
    // An image attachment and a key send a Claude turn the direct route.
    json request = stream_request(id, response_id, dir, "claude", ending);
    request["args"]["clientApiKeys"] = {{"anthropic", "sk-ant-soak"}};
    request["args"]["attachments"] = {{{"id", "att-1"},
                                       {"filename", "a.png"},
                                       {"mimeType", "image/png"},
                                       {"fileSize", 10},
                                       {"blobUrl", "http://127.0.0.1:1/a.png"}}};
    return request;
  }
  json request = stream_request(id, response_id, dir, provider, ending);
  if (provider == "custom") request["args"]["customCommand"] = "soak-agent";
  return request;
}

struct Run {
  std::string provider, ending;
  int chunks = 0, finals = 0;
  bool stop_sent = false;
  json error;  // the final chunk's

  // Whether the run ended the way its agent was asked to.
  bool ended_as_asked() const {
    if (ending == "success") return error.is_null() && chunks > 0;
    if (ending == "stop") return error == "Stopped by the user.";
    if (ending == "quit") return error == "Stopped because Tovanix is quitting.";
    return error.is_string();
  }
};

// Lines the in-process host writes, for the driver to take in order.
class LineQueue {
 public:
  void push(const std::string& line) {
    std::scoped_lock lock(mutex_);
    lines_.push_back(json::parse(line));
    changed_.notify_one();
  }
  std::optional<json> pop(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, limit, [&] { return !lines_.empty(); })) return std::nullopt;
    json line = std::move(lines_.front());
    lines_.pop_front();
    return line;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<json> lines_;
};

void count_event(const json& line, std::map<std::string, Run>& runs) {
  if (line.value("event", "") != "agent-chunk") return;
  const json& payload = line["payload"];
  Run& run = runs[payload["responseId"].get<std::string>()];
  if (payload["done"] == true) {
    ++run.finals;
    run.error = payload["error"];
  } else {
    ++run.chunks;
  }
}

struct Figures {
  Snapshot before, after;
};

// Every ending but quitting, through a headless host in this process. The figures are
// taken with the host up, before the first run and once the last has ended.
Figures in_process_runs(std::map<std::string, Run>& runs, const fs::path& dir,
                        const std::string& mark) {
  testing::LoopbackHttpServer api(messages_api);
  state::AppSettings settings = state::AppSettings::defaults();
  settings.api_base_url = api.origin();
  state::AppState app_state(settings);
  commands::RunTasks tasks;
  commands::HostContext context{app_state, tasks};
  context.limits.stream.first_output = 1500ms;  // room for a slow start on a busy machine
  context.limits.stream.idle = 1500ms;
  context.limits.stream.exit = 2s;
  context.limits.stream.stderr_grace = 300ms;
  context.providers.anthropic.origin = api.origin();
  context.providers.anthropic.limits.read_idle = 1500ms;
  LineQueue lines;
  headless::HeadlessHost host(context, commands::CommandTable::product(),
                              app::AppPaths(dir / "data"),
                              [&](const std::string& line) { lines.push(line); });

  std::vector<std::string> queue;
  for (auto& [id, run] : runs) {
    if (run.ending != "quit") queue.push_back(id);
  }
  Figures figures{.before = snapshot(mark), .after = {}};
  std::size_t next = 0;
  int under_way = 0, request_id = 0;
  while (next < queue.size() || under_way > 0) {
    while (under_way < kAtOnce && next < queue.size()) {
      const std::string& id = queue[next++];
      host.handle_line(
          run_request(++request_id, id, dir, runs[id].provider, runs[id].ending).dump());
      ++under_way;
    }
    auto line = lines.pop(30s);
    if (!line) break;  // a run that never ends shows in the count of final chunks
    if (!line->contains("event")) continue;
    count_event(*line, runs);
    Run& run = runs[(*line)["payload"].value("responseId", "")];
    if ((*line)["event"] == "agent-chunk" && (*line)["payload"]["done"] == true &&
        run.finals == 1) {
      --under_way;
    } else if (run.ending == "stop" && run.chunks > 0 && !run.stop_sent) {
      run.stop_sent = true;
      host.handle_line(stop_request(++request_id, (*line)["payload"]["responseId"]).dump());
    }
  }
  host.wait_idle();
  while (auto line = lines.pop(0ms)) count_event(*line, runs);
  figures.after = snapshot(mark);
  return figures;
}

// Quitting: batches of 8 runs on a tovanix-headless process that gets a SIGTERM once each
// run has sent its first chunk.
void quit_runs(std::map<std::string, Run>& runs, const fs::path& dir) {
  std::vector<std::string> queue;
  for (auto& [id, run] : runs) {
    if (run.ending == "quit") queue.push_back(id);
  }
  for (std::size_t first = 0; first < queue.size(); first += kAtOnce) {
    auto host = HostSession::start(kHeadlessCommand, dir);
    if (!host || !host->ready()) {
      fmt::print("soak: cannot start tovanix-headless\n");
      return;
    }
    const std::size_t end = std::min(queue.size(), first + kAtOnce);
    for (std::size_t i = first; i < end; ++i) {
      const Run& run = runs[queue[i]];
      // The direct route cannot be pointed at a stand-in outside this process.
      const std::string provider = run.provider == "direct" ? "claude" : run.provider;
      host->send(run_request(static_cast<int>(i), queue[i], dir, provider, run.ending));
    }
    std::size_t started = 0;
    while (started < end - first) {
      auto line = host->next(30s);
      if (!line) break;
      count_event(*line, runs);
      if (line->contains("event") && runs[(*line)["payload"].value("responseId", "")].chunks == 1 &&
          (*line)["payload"]["done"] == false) {
        ++started;
      }
    }
    ::kill(host->pid(), SIGTERM);
    while (auto line = host->next(10s)) count_event(*line, runs);
    (void)host->process().wait_for(10s);
  }
}

}  // namespace

void soak(const fs::path& work_dir) {
  const fs::path dir = work_dir / "soak";
  const fs::path bin = dir / "bin";
  fs::create_directories(bin);
  for (const char* name : {"claude", "codex", "gemini", "soak-agent"}) {
    fs::create_symlink(TOVANIX_SOAK_AGENT, bin / name);
  }
  const std::string path = bin.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
  const std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", path.c_str(), 1);
  const std::string mark = std::to_string(::getpid());
  ::setenv(std::string(kMarkVariable).c_str(), mark.c_str(), 1);

  std::map<std::string, Run> runs;
  for (int i = 0; i < kRuns; ++i) {
    const std::string& ending = kEndings[i % kEndings.size()];
    const std::string& provider = kProviders[(i / kEndings.size()) % kProviders.size()];
    runs[fmt::format("soak-{:04}", i)] = Run{.provider = provider, .ending = ending};
  }

  spdlog::set_level(spdlog::level::off);
  const auto start = Clock::now();
  const Snapshot before = snapshot(mark);
  const Figures host_figures = in_process_runs(runs, dir, mark);
  quit_runs(runs, dir);
  // The agents of a host that quit are killed with it; give init a moment to reap them.
  Snapshot after = snapshot(mark);
  for (int i = 0; i < 40 && after.marked > before.marked; ++i) {
    std::this_thread::sleep_for(100ms);
    after = snapshot(mark);
  }
  const double seconds = ms_since(start) / 1000.0;

  std::map<std::string, int> not_one;  // by ending
  int otherwise = 0;
  for (const auto& [id, run] : runs) {
    if (run.finals != 1) ++not_one[run.ending];
    if (!run.ended_as_asked()) ++otherwise;
  }
  int not_one_total = 0;
  std::string not_one_detail;
  for (const auto& [ending, count] : not_one) {
    not_one_total += count;
    not_one_detail += fmt::format(" {} {}", ending, count);
  }
  fmt::print(
      "soak: {} runs ({} providers x {} endings, {} at a time) in {:.1f} s\n"
      "soak: agents left running {} before, {} after the whole soak; the host's open descriptors "
      "{} before, {} after, its threads {} before, {} after (all must return to the start)\n"
      "soak: runs with other than exactly one final chunk: {}{} (must be 0); runs that ended "
      "otherwise than their agent was asked to: {}\n",
      kRuns, kProviders.size(), kEndings.size(), kAtOnce, seconds, before.marked, after.marked,
      host_figures.before.self.descriptors, host_figures.after.self.descriptors,
      host_figures.before.self.threads, host_figures.after.self.threads, not_one_total,
      not_one_detail.empty() ? "" : " (" + not_one_detail.substr(1) + ")", otherwise);
  ::setenv("PATH", saved_path.c_str(), 1);
  ::unsetenv(std::string(kMarkVariable).c_str());
}

}  // namespace tovanix::bench
