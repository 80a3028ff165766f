#include "bench_support.hpp"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

namespace tovanix::bench {

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::ranges::sort(values);
  return values[values.size() / 2];
}

void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::expected<HostSession, std::string> HostSession::start(const std::vector<std::string>& command,
                                                           const fs::path& work_dir) {
  auto host = process::ChildProcess::spawn({.program = command.front(),
                                            .args = {command.begin() + 1, command.end()},
                                            .working_dir = work_dir,
                                            .env = {{"SPDLOG_LEVEL", "off"}},
                                            .pipe_stdin = true,
                                            .pipe_stderr = false});
  if (!host) return std::unexpected(host.error());
  process::UniqueFd input = host->take_stdin();
  process::UniqueFd output = host->take_stdout();
  return HostSession(std::move(*host), std::move(input), std::move(output));
}

void HostSession::send(const nlohmann::json& request) {
  write_all(input_.get(), request.dump() + "\n");
}

std::optional<nlohmann::json> HostSession::next(std::chrono::milliseconds limit) {
  if (output_.next_line(line_, limit) != process::LineReader::Status::Line) return std::nullopt;
  return nlohmann::json::parse(line_, nullptr, false);
}

bool HostSession::ready() {
  send({{"id", "ready"}, {"cmd", "no_such_command"}});
  while (auto line = next(std::chrono::seconds(10))) {
    if (line->value("id", nlohmann::json()) == "ready") return true;
  }
  return false;
}

void HostSession::finish() {
  input_.reset();
  while (next(std::chrono::seconds(60))) {
  }
  (void)process_.wait_for(std::chrono::seconds(10));
}

nlohmann::json stream_request(int id, const std::string& response_id, const fs::path& project_dir,
                              const std::string& provider, const std::string& prompt) {
  nlohmann::json args = {{"prompt", prompt},          {"projectDir", project_dir.string()},
                         {"responseId", response_id}, {"systemPrompt", ""},
                         {"conversationContext", ""}, {"agentProvider", provider}};
  return {{"id", id}, {"cmd", "run_agent_stream"}, {"args", std::move(args)}};
}

nlohmann::json stop_request(int id, const std::string& response_id) {
  return {{"id", id}, {"cmd", "stop_agent_run"}, {"args", {{"responseId", response_id}}}};
}

ProcessFigures figures_of(pid_t pid) {
  ProcessFigures figures;
  const fs::path proc = fs::path("/proc") / std::to_string(pid);
  std::ifstream status(proc / "status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      long kb = 0;
      status >> kb;
      figures.rss_mb = static_cast<double>(kb) / 1024.0;
    } else if (key == "Threads:") {
      status >> figures.threads;
    }
    status.ignore(4096, '\n');
  }
  std::ifstream stat(proc / "stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  if (const auto paren = text.rfind(')'); paren != std::string::npos) {
    // After the command's closing parenthesis: state is field 3, utime 14 and stime 15.
    std::istringstream fields(text.substr(paren + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i >= 14) ticks += std::stod(field);
    }
    figures.cpu_ms = ticks * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
  }
  std::error_code error;
  for (auto it = fs::directory_iterator(proc / "fd", error);
       !error && it != fs::directory_iterator(); it.increment(error)) {
    ++figures.descriptors;
  }
  return figures;
}

}  // namespace tovanix::bench
