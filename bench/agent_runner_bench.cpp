// Prints figures for the agent runner; asserts nothing.
//  (a) time from a run_agent_stream request on the headless host to its first
//      agent-chunk, beside a bare `bash -c` of the same command line (target ratio <= 1.1);
//  (b) host CPU time per MB of stream-json output, beside a minimal Node runner doing the
//      same work on the same file (target: at most half the peer's figure);
//  (c) the headless hosts' resident memory idle and with 50 runs under way;
//  (d) a soak of 1,000 runs of every provider and ending (bench/soak.cpp).
#include <fmt/format.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "agent_providers/provider_config.hpp"
#include "app/window.hpp"
#include "bench_support.hpp"
#include "commands/host_context.hpp"
#include "commands/process_commands.hpp"
#include "headless/headless_host.hpp"
#include "process/child_process.hpp"
#include "process/line_reader.hpp"

namespace {

using namespace tovanix;
using namespace tovanix::bench;

constexpr int kLatencyRounds = 60;
constexpr std::size_t kDefaultStreamMegabytes = 32;
constexpr std::string_view kCustomCommand = "echo first";
constexpr int kConcurrentRuns = 50;

// Milliseconds from the request to the run's first chunk, or nothing.
std::optional<double> host_first_chunk(HostSession& host, int round, const fs::path& work_dir) {
  nlohmann::json request =
      stream_request(round, "bench-" + std::to_string(round), work_dir, "custom", "p");
  request["args"]["customCommand"] = kCustomCommand;
  const auto start = Clock::now();
  host.send(request);
  std::optional<double> first;
  while (auto line = host.next(std::chrono::seconds(30))) {
    if (!line->contains("event")) continue;
    if (!first) first = ms_since(start);
    if ((*line)["payload"]["done"] == true) break;
  }
  return first;
}

// Milliseconds from spawning bash to its first line, or nothing.
std::optional<double> bare_first_line(const std::string& command_line, const fs::path& work_dir) {
  const auto start = Clock::now();
  auto bash = process::ChildProcess::spawn(
      {.program = "bash", .args = {"-c", command_line}, .working_dir = work_dir});
  if (!bash) return std::nullopt;
  process::LineReader out(bash->take_stdout());
  std::string line;
  std::optional<double> first;
  if (out.next_line(line, std::chrono::seconds(30)) == process::LineReader::Status::Line) {
    first = ms_since(start);
  }
  (void)bash->wait_for(std::chrono::seconds(10));
  return first;
}

// (a) The headless host's time to the first chunk, and bash's own time to its first line,
// taken in turns so that a busy moment of the machine weighs on both alike.
void first_chunk_latency(const fs::path& work_dir) {
  auto host = HostSession::start(kHeadlessCommand, work_dir);
  if (!host || !host->ready()) {
    fmt::print("first-chunk latency: cannot start the host\n");
    return;
  }
  agent_providers::ProviderConfig custom;
  custom.kind = agent_providers::ProviderKind::Custom;
  custom.custom_command = std::string(kCustomCommand);
  const std::string command_line = custom.build_oneshot_cmd().command_line;

  std::vector<double> via_host, bare;
  for (int i = 0; i < kLatencyRounds; ++i) {
    if (auto ms = host_first_chunk(*host, i, work_dir)) via_host.push_back(*ms);
    if (auto ms = bare_first_line(command_line, work_dir)) bare.push_back(*ms);
  }
  host->finish();
  if (via_host.empty() || bare.empty()) {
    fmt::print("first-chunk latency: no measurements\n");
    return;
  }
  const double host_ms = median(via_host), bare_ms = median(bare);
  fmt::print(
      "first-chunk latency (median of {}, tovanix-headless): headless host {:.2f} ms, bare bash "
      "-c {:.2f} ms, ratio {:.2f} (target <= 1.1)\n",
      kLatencyRounds, host_ms, bare_ms, host_ms / bare_ms);
}

// (c) Resident memory of a headless host idle, then with 50 runs under way (each has sent
// its first chunk and waits), stopped at the end.
void memory(const std::string& label, const std::vector<std::string>& command,
            const fs::path& work_dir) {
  auto host = HostSession::start(command, work_dir);
  if (!host || !host->ready()) {
    fmt::print("memory, {}: cannot start the host\n", label);
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const ProcessFigures idle = figures_of(host->pid());
  for (int i = 0; i < kConcurrentRuns; ++i) {
    nlohmann::json request = stream_request(i, "mem-" + std::to_string(i), work_dir, "custom", "p");
    request["args"]["customCommand"] = "echo started; exec sleep 60";
    host->send(request);
  }
  int started = 0;
  while (started < kConcurrentRuns) {
    auto line = host->next(std::chrono::seconds(30));
    if (!line) break;
    if (line->contains("event") && (*line)["payload"]["done"] == false) ++started;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const ProcessFigures busy = figures_of(host->pid());
  for (int i = 0; i < kConcurrentRuns; ++i)
    host->send(stop_request(1000 + i, "mem-" + std::to_string(i)));
  host->finish();
  fmt::print(
      "memory, {}: idle RSS {:.1f} MB (target <= 25), with {} runs {:.1f} MB = {:+.2f} MB per run "
      "(target <= +2)\n",
      label, idle.rss_mb, started, busy.rss_mb,
      started ? (busy.rss_mb - idle.rss_mb) / started : 0.0);
}

// A window that does what the headless host does with an event: make its JSON line.
class SerializingWindow : public app::Window {
 public:
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    bytes += headless::event_line(event, payload).size();
  }
  void emit_json(std::string_view event, std::string_view payload_json) override {
    bytes += headless::event_line(event, payload_json).size();
  }
  std::expected<fs::path, std::string> app_local_data_dir() const override {
    return std::unexpected(std::string("none"));
  }
  std::size_t bytes = 0;
};

double cpu_ms() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);  // this process's threads only, not the agent's
  const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// The Node peer's own CPU time for the same stream, as it reports it.
std::expected<double, std::string> node_peer_cpu_ms(const fs::path& stream) {
  auto node = process::ChildProcess::spawn(
      {.program = "node", .args = {TOVANIX_NODE_PEER, stream.string()}, .pipe_stderr = false});
  if (!node) return std::unexpected(node.error());
  process::LineReader out(node->take_stdout());
  std::string line;
  const auto status = out.next_line(line, std::chrono::minutes(5));
  (void)node->wait_for(std::chrono::seconds(10));
  if (status != process::LineReader::Status::Line) return std::unexpected("no report");
  const auto report = nlohmann::json::parse(line, nullptr, false);
  if (!report.is_object() || !report["cpuMs"].is_number()) return std::unexpected(line);
  return report["cpuMs"].get<double>();
}

// (b') The same stream through tovanix-headless, its event lines written to the pipe this
// benchmark drains: the whole host's CPU, its writes included.
void headless_stream_cpu(const fs::path& work_dir, double megabytes) {
  auto host = HostSession::start(kHeadlessCommand, work_dir);
  if (!host || !host->ready()) {
    fmt::print("stream CPU, tovanix-headless: cannot start the host\n");
    return;
  }
  const double before = figures_of(host->pid()).cpu_ms;
  host->send(stream_request(1, "cpu", work_dir, "claude", "p"));
  while (auto line = host->next(std::chrono::minutes(5))) {
    if (line->contains("event") && (*line)["payload"]["done"] == true) break;
  }
  const double cpu = figures_of(host->pid()).cpu_ms - before;
  host->finish();
  fmt::print(
      "stream CPU, end to end: tovanix-headless writing its event lines to a pipe, {:.0f} ms = "
      "{:.2f} ms per MB (the events ready together in one write)\n",
      cpu, cpu / megabytes);
}

// (b) Host CPU per MB of Claude stream-json read, parsed and emitted, beside the Node peer.
void stream_cpu(const fs::path& work_dir, std::size_t stream_megabytes) {
  const fs::path bin = work_dir / "bin";
  fs::create_directories(bin);
  const fs::path stream = work_dir / "stream.jsonl";
  {
    std::ofstream out(stream);
    const std::string delta =
        R"({"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"The quick brown fox jumps over the lazy dog, again and again. "}},"session_id":"5f3c2b1a-0d4e-4c7b-9a61-2e8f0c3d4b5a"})";
    std::size_t written = 0;
    while (written < stream_megabytes * 1024 * 1024) {
      out << delta << '\n';
      written += delta.size() + 1;
    }
    out << R"({"type":"result","usage":{"input_tokens":10,"output_tokens":7},"total_cost_usd":0.01})"
        << '\n';
  }
  {
    std::ofstream fake(bin / "claude");
    fake << "#!/bin/sh\nexec cat '" << stream.string() << "'\n";
  }
  fs::permissions(bin / "claude", fs::perms::owner_all);
  const std::string path = bin.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
  ::setenv("PATH", path.c_str(), 1);

  state::AppState app_state;
  commands::RunTasks runs;
  commands::HostContext host{app_state, runs};
  auto window = std::make_shared<SerializingWindow>();
  commands::AgentRunRequest request;
  request.prompt = "p";
  request.project_dir = work_dir.string();
  request.response_id = "cpu";
  const double megabytes = static_cast<double>(fs::file_size(stream)) / (1024.0 * 1024.0);

  const double cpu_before = cpu_ms();
  const auto start = Clock::now();
  if (auto started = commands::run_agent_stream(host, window, request); !started) {
    fmt::print("stream CPU: run failed to start: {}\n", started.error().display());
    return;
  }
  runs.wait_idle();
  const double wall = ms_since(start), cpu = cpu_ms() - cpu_before;
  fmt::print(
      "stream CPU: {:.1f} MB of stream-json in {:.0f} ms wall, host CPU {:.0f} ms = {:.2f} ms "
      "per MB, {:.1f} MB of events emitted\n",
      megabytes, wall, cpu, cpu / megabytes,
      static_cast<double>(window->bytes) / (1024.0 * 1024.0));

  const auto peer = node_peer_cpu_ms(stream);
  if (!peer) {
    fmt::print("stream CPU, Node peer: not measured ({})\n", peer.error());
    return;
  }
  const double host_per_mb = cpu / megabytes, peer_per_mb = *peer / megabytes;
  fmt::print(
      "stream CPU, Node peer (bench/node_peer_runner.mjs, same file, same run): {:.2f} ms per "
      "MB; host / peer {:.2f} (target <= 0.5, about {:.1f} ms per MB)\n",
      peer_per_mb, host_per_mb / peer_per_mb, peer_per_mb / 2);
  headless_stream_cpu(work_dir, megabytes);
}

}  // namespace

// Usage: tovanix_bench [latency|cpu|memory|soak] [stream megabytes]
int main(int argc, char** argv) {
  const std::string_view only = argc > 1 ? argv[1] : "";
  const std::size_t megabytes = argc > 2 ? std::stoul(argv[2]) : kDefaultStreamMegabytes;
  const fs::path work_dir = fs::temp_directory_path() / fmt::format("tovanix-bench-{}", ::getpid());
  fs::create_directories(work_dir / "home");
  ::setenv("HOME", (work_dir / "home").c_str(), 1);  // no shell profiles in the measurement
  ::setenv("XDG_DATA_HOME", (work_dir / "data").c_str(), 1);
  if (only.empty() || only == "latency") first_chunk_latency(work_dir);
  if (only.empty() || only == "memory") {
    memory("tovanix-headless", kHeadlessCommand, work_dir);
    memory("tovanix --headless (for comparison)", kDesktopHeadlessCommand, work_dir);
  }
  if (only.empty() || only == "soak") soak(work_dir);
  // Last: it puts a fake claude first on PATH.
  if (only.empty() || only == "cpu") stream_cpu(work_dir, megabytes);
  std::error_code ignored;
  fs::remove_all(work_dir, ignored);
  return 0;
}
