#include "headless/headless_host.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "app/logging.hpp"
#include "app/reply_first_window.hpp"
#include "app/window.hpp"
#include "commands/process_commands.hpp"
#include "commands/request_json.hpp"
#include "process/line_reader.hpp"
#include "text/json_string.hpp"

namespace tovanix::headless {

using nlohmann::json;
using nlohmann::ordered_json;

namespace {
constexpr std::size_t kCommandThreads = 8;
constexpr std::string_view kRequest = "request";
constexpr std::string_view kNotAnObject = "request must be a JSON object";
constexpr std::string_view kNoCommand = "request has no \"cmd\" text";

std::string dump_line(const ordered_json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Written around the payload rather than copying it into a wrapper object: a streaming
// run emits one of these for every line of output.
void append_event_line(std::string& out, std::string_view event, std::string_view payload_json) {
  out += "{\"event\":";
  text::append_json_string(out, event);
  out += ",\"payload\":";
  out += payload_json;
  out += '}';
}
}  // namespace

std::string event_line(std::string_view event, std::string_view payload_json) {
  std::string line;
  line.reserve(payload_json.size() + event.size() + 24);
  append_event_line(line, event, payload_json);
  return line;
}

std::string event_line(std::string_view event, const ordered_json& payload) {
  return event_line(event, std::string_view(dump_line(payload)));
}

// Host events become lines of their own on the shared writer.
class HeadlessHost::Window final : public app::Window {
 public:
  Window(LineWriter& write, app::AppPaths paths, bool several_lines)
      : write_(write), paths_(std::move(paths)), several_lines_(several_lines) {}

  void emit(std::string_view event, const ordered_json& payload) override {
    write_(event_line(event, payload));
  }
  void emit_json(std::string_view event, std::string_view payload_json) override {
    write_(event_line(event, payload_json));
  }
  // One write for them all where the writer takes several lines at once.
  void emit_json_many(std::string_view event, std::span<const std::string> payloads) override {
    if (!several_lines_) return app::Window::emit_json_many(event, payloads);
    std::string lines;
    for (const std::string& payload : payloads) {
      if (!lines.empty()) lines += '\n';
      append_event_line(lines, event, payload);
    }
    write_(lines);
  }
  std::expected<std::filesystem::path, std::string> app_local_data_dir() const override {
    return paths_.app_local_data_dir();
  }

 private:
  LineWriter& write_;
  app::AppPaths paths_;
  bool several_lines_;
};

HeadlessHost::HeadlessHost(commands::HostContext& context, commands::CommandTable table,
                           app::AppPaths paths, LineWriter write, bool several_lines_per_write)
    : context_(context),
      table_(std::move(table)),
      write_(std::move(write)),
      window_(std::make_shared<Window>(write_, std::move(paths), several_lines_per_write)),
      pool_(kCommandThreads) {}

void HeadlessHost::reply(const ordered_json& id, const commands::CommandOutcome& outcome) {
  ordered_json line{{"id", id}, {"ok", outcome.has_value()}};
  if (outcome) {
    line["result"] = *outcome;
  } else {
    line["error"] = outcome.error();
  }
  write_(dump_line(line));
}

void HeadlessHost::handle_line(const std::string& line) {
  if (line.find_first_not_of(" \t\r") == std::string::npos) return;
  auto parsed = commands::parse_request_json(line, kRequest);
  if (!parsed) {
    reply(nullptr, std::unexpected(std::move(parsed.error())));
    return;
  }
  const json& request = *parsed;
  if (!request.is_object()) {
    reply(nullptr, std::unexpected(std::string(kNotAnObject)));
    return;
  }
  const ordered_json id = request.contains("id") ? ordered_json(request.at("id")) : ordered_json();
  const auto cmd = request.find("cmd");
  if (cmd == request.end() || !cmd->is_string()) {
    reply(id, std::unexpected(std::string(kNoCommand)));
    return;
  }
  std::string name = cmd->get<std::string>();
  if (!table_.contains(name)) {
    // Rejected here, before any command code or thread is involved.
    commands::CommandCall none{context_, window_, request};
    reply(id, table_.invoke(name, none));
    return;
  }
  json args = request.contains("args") ? request.at("args") : json::object();
  pool_.submit([this, id, name = std::move(name), args = std::move(args)] {
    auto window = std::make_shared<app::ReplyFirstWindow>(window_);
    commands::CommandCall call{context_, window, args};
    commands::CommandOutcome outcome;
    try {
      outcome = table_.invoke(name, call);
    } catch (const std::exception& e) {
      outcome = std::unexpected(std::string(e.what()));
    }
    reply(id, outcome);
    window->reply_sent();
  });
}

void HeadlessHost::wait_idle() {
  pool_.wait_idle();
  context_.runs.wait_idle();
}

void HeadlessHost::serve(process::UniqueFd input, const process::Canceller* quit) {
  process::LineReader reader(std::move(input), quit);
  std::string line;
  auto status = process::LineReader::Status::Line;
  while ((status = reader.next_line(line, std::nullopt)) == process::LineReader::Status::Line) {
    handle_line(line);
  }
  if (status == process::LineReader::Status::Cancelled) {
    // Before waiting for the commands being handled: a one-shot run ends only then, and a
    // stream run they start from now on is stopped as it starts.
    context_.runs.stop_all(commands::kStoppedByQuit);
  }
  wait_idle();
}

int run_headless_main() {
  app::init_logging(app::LogDestination::Stderr);
  // A closed reader must not kill the host; writes then fail quietly.
  ::signal(SIGPIPE, SIG_IGN);

  // Requests arrive on standard input, which agents would otherwise inherit and could
  // read from; they get /dev/null in its place.
  process::UniqueFd input(::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3));
  if (process::UniqueFd null_fd(::open("/dev/null", O_RDONLY | O_CLOEXEC)); null_fd) {
    ::dup2(null_fd.get(), STDIN_FILENO);
  }

  std::mutex out_mutex;
  auto write_line = [&out_mutex](const std::string& line) {
    std::scoped_lock lock(out_mutex);
    std::string framed = line + '\n';
    std::string_view rest = framed;
    while (!rest.empty()) {
      const ssize_t n = ::write(STDOUT_FILENO, rest.data(), rest.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
  };

  state::AppState app_state;
  commands::RunTasks runs;
  commands::HostContext context{
      app_state,
      runs,
      {},
      std::make_shared<store::StoreRegistry>(app::AppPaths::from_environment()),
      std::make_shared<secrets::BlockingSecretStore>(secrets::make_platform_secret_store())};
  context.warm_shells = commands::start_warm_shells();
  HeadlessHost host(context, commands::CommandTable::product(), app::AppPaths::from_environment(),
                    write_line, /*several_lines_per_write=*/true);

  // SIGTERM, Ctrl-C or a closed terminal quit as the desktop app does: no agent is left
  // running without a reader, and every run under way gets its final chunk.
  static process::Canceller quit;
  struct sigaction on_quit {};
  on_quit.sa_handler = [](int) { quit.cancel(); };
  ::sigemptyset(&on_quit.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &on_quit, nullptr);

  app::logger(app::targets::kHeadless)->info("headless host ready; reading requests on stdin");
  host.serve(std::move(input), &quit);
  return 0;
}

}  // namespace tovanix::headless
