#include "process/child_process.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string_view>
#include <utility>

#include "process/spawn_setup.hpp"

extern char** environ;

namespace tovanix::process {

namespace {

struct Pipe {
  UniqueFd read, write;
};

std::expected<Pipe, int> make_pipe() {
  int fds[2];
  // Close-on-exec, so that concurrent spawns never inherit another run's pipe ends.
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(errno);
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

constexpr char kGateToken = 'g';

// A socket pair rather than a pipe: the host takes the token back with a read that never
// blocks (MSG_DONTWAIT), without making the child's end non-blocking. `write` is the host's
// end, `read` the child's, with the token already in it.
std::expected<Pipe, int> make_gate() {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return std::unexpected(errno);
  Pipe gate{UniqueFd(fds[1]), UniqueFd(fds[0])};
  ssize_t n;
  do {
    n = ::send(gate.write.get(), &kGateToken, 1, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  if (n != 1) return std::unexpected(errno);
  return gate;
}

// Children let go of while still running (held back at their gate), kept until they have
// ended so that each is reaped; every new one reaps those that have ended meanwhile.
std::mutex g_leftovers_mutex;
std::vector<ChildProcess> g_leftovers;

std::vector<std::string> build_environment(const EnvPairs& additions) {
  std::vector<std::string> env;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view kv(*entry);
    const std::string_view name = kv.substr(0, kv.find('='));
    bool overridden = false;
    for (const auto& [add_name, value] : additions) {
      if (add_name == name) overridden = true;
    }
    if (!overridden) env.emplace_back(kv);
  }
  for (const auto& [name, value] : additions) {
    // A later pair of the same name replaces an earlier one.
    std::erase_if(env, [&](const std::string& e) {
      return e.size() > name.size() && e.compare(0, name.size(), name) == 0 &&
             e[name.size()] == '=';
    });
    env.push_back(name + "=" + value);
  }
  return env;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

ExitStatus decode_status(int status) {
  if (WIFEXITED(status)) return ExitStatus{WEXITSTATUS(status), 0};
  return ExitStatus{std::nullopt, WIFSIGNALED(status) ? WTERMSIG(status) : 0};
}

bool has_nul(std::string_view text) {
  return text.find('\0') != std::string_view::npos;
}

// A NUL would end the text early in the C strings handed to the system; refused, naming
// the variable but never showing a value.
std::optional<std::string> nul_in(const SpawnOptions& options) {
  if (has_nul(options.program) || has_nul(options.working_dir.native())) {
    return "the program or working directory contains a NUL character";
  }
  for (const auto& arg : options.args) {
    if (has_nul(arg)) return "an argument contains a NUL character";
  }
  for (const auto& [name, value] : options.env) {
    if (has_nul(name) || has_nul(value)) {
      return fmt::format("the environment variable {} contains a NUL character",
                         std::string_view(name).substr(0, name.find('\0')));
    }
  }
  return std::nullopt;
}

}  // namespace

std::string os_error_text(int err) {
  return fmt::format("{} (os error {})", std::strerror(err), err);
}

std::string ExitStatus::code_text() const {
  return code ? std::to_string(*code) : "?";
}

std::expected<ChildProcess, std::string> ChildProcess::spawn(const SpawnOptions& options) {
  if (auto refused = nul_in(options)) return std::unexpected(std::move(*refused));
  std::optional<Pipe> in_pipe, out_pipe, err_pipe;
  if (options.pipe_stdin) {
    auto p = make_pipe();
    if (!p) return std::unexpected(os_error_text(p.error()));
    in_pipe = std::move(*p);
  }
  if (options.pipe_stdout) {
    auto p = make_pipe();
    if (!p) return std::unexpected(os_error_text(p.error()));
    out_pipe = std::move(*p);
  }
  if (options.pipe_stderr) {
    auto p = make_pipe();
    if (!p) return std::unexpected(os_error_text(p.error()));
    err_pipe = std::move(*p);
  }
  std::optional<Pipe> gate;
  if (options.start_gate) {
    auto g = make_gate();
    if (!g) return std::unexpected(os_error_text(g.error()));
    gate = std::move(*g);
  }

  SpawnSetup setup(0);  // a process group of its own
  if (!options.working_dir.empty()) {
    posix_spawn_file_actions_addchdir_np(&setup.actions, options.working_dir.c_str());
  }
  if (in_pipe) posix_spawn_file_actions_adddup2(&setup.actions, in_pipe->read.get(), 0);
  if (out_pipe) posix_spawn_file_actions_adddup2(&setup.actions, out_pipe->write.get(), 1);
  if (err_pipe) posix_spawn_file_actions_adddup2(&setup.actions, err_pipe->write.get(), 2);
  if (gate) posix_spawn_file_actions_adddup2(&setup.actions, gate->read.get(), kStartGateFd);

  std::vector<std::string> argv_strings{options.program};
  argv_strings.insert(argv_strings.end(), options.args.begin(), options.args.end());
  std::vector<std::string> env_strings = build_environment(options.env);
  auto argv = pointers(argv_strings);
  auto envp = pointers(env_strings);

  pid_t pid = -1;
  if (const int rc = ::posix_spawnp(&pid, options.program.c_str(), &setup.actions, &setup.attr,
                                    argv.data(), envp.data());
      rc != 0) {
    return std::unexpected(os_error_text(rc));
  }

  ChildProcess child;
  child.pid_ = pid;
  child.pidfd_.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (in_pipe) child.stdin_ = std::move(in_pipe->write);
  if (out_pipe) child.stdout_ = std::move(out_pipe->read);
  if (err_pipe) child.stderr_ = std::move(err_pipe->read);
  if (gate) {
    child.gate_ = std::move(gate->write);
    child.gate_token_ = std::move(gate->read);
    if (child.stdout_) child.held_stdout_.reset(::fcntl(child.stdout_.get(), F_DUPFD_CLOEXEC, 0));
    if (child.stderr_) child.held_stderr_.reset(::fcntl(child.stderr_.get(), F_DUPFD_CLOEXEC, 0));
  }
  if (options.guard_group) {
    if (auto guarded = child.guard_group(); !guarded) {
      stop_child(std::move(child));
      return std::unexpected(std::move(guarded.error()));
    }
  }
  return child;  // the child's pipe ends close here, so EOF comes when its copies close
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pidfd_(std::move(other.pidfd_)),
      stdin_(std::move(other.stdin_)),
      stdout_(std::move(other.stdout_)),
      stderr_(std::move(other.stderr_)),
      gate_(std::move(other.gate_)),
      gate_token_(std::move(other.gate_token_)),
      held_stdout_(std::move(other.held_stdout_)),
      held_stderr_(std::move(other.held_stderr_)),
      exit_(std::exchange(other.exit_, std::nullopt)),
      guard_(std::exchange(other.guard_, std::nullopt)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    if (pid_ > 0 && !exit_) reap(WNOHANG);
    pid_ = std::exchange(other.pid_, -1);
    pidfd_ = std::move(other.pidfd_);
    stdin_ = std::move(other.stdin_);
    stdout_ = std::move(other.stdout_);
    stderr_ = std::move(other.stderr_);
    gate_ = std::move(other.gate_);
    gate_token_ = std::move(other.gate_token_);
    held_stdout_ = std::move(other.held_stdout_);
    held_stderr_ = std::move(other.held_stderr_);
    exit_ = std::exchange(other.exit_, std::nullopt);
    guard_ = std::exchange(other.guard_, std::nullopt);
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  // Never kill on letting go; only collect an exit that has already happened.
  if (pid_ > 0 && !exit_) reap(WNOHANG);
}

std::optional<ExitStatus> ChildProcess::reap(int options) {
  if (exit_) return exit_;
  int status = 0;
  pid_t rc;
  do {
    rc = ::waitpid(pid_, &status, options);
  } while (rc < 0 && errno == EINTR);
  if (rc == pid_) exit_ = decode_status(status);
  return exit_;
}

std::expected<std::optional<ExitStatus>, std::string> ChildProcess::wait_for(
    std::chrono::milliseconds timeout, int stop_fd) {
  if (exit_) return exit_;
  if (!pidfd_) {
    return std::unexpected(std::string("cannot wait for the process: no process descriptor"));
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd fds[2] = {{pidfd_.get(), POLLIN, 0}, {stop_fd, POLLIN, 0}};
    const int rc = ::poll(fds, 2, static_cast<int>(std::max<long long>(left.count(), 0)));
    if (rc < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_error_text(errno));
    }
    if (rc == 0 || !(fds[0].revents & POLLIN)) return std::optional<ExitStatus>{};
    // The shell has ended but is not reaped yet, so its pid still names the group: what
    // it left running in the group ends with it.
    ::kill(-pid_, SIGKILL);
    if (auto status = reap(0)) {
      if (guard_) guard_->end();
      return status;
    }
    return std::unexpected(os_error_text(errno));
  }
}

void ChildProcess::kill_group() {
  if (pid_ <= 0 || exit_) return;
  // The group id is the shell's pid; tools it started in the same group die with it.
  ::kill(-pid_, SIGKILL);
  reap(0);
  if (guard_) guard_->end();
}

std::expected<void, std::string> ChildProcess::guard_group() {
  if (guard_) return {};
  // The shell is not reaped before its owner waits for it, so its group still exists.
  auto guard = GroupGuard::start(pid_, gate_token_.get());
  if (!guard) return std::unexpected(std::move(guard.error()));
  guard_.emplace(std::move(*guard));
  return {};
}

bool ChildProcess::hold_back() {
  if (!gate_token_) return false;
  // One read of one byte: the child's read and this one cannot both get the token.
  char token = 0;
  ssize_t n;
  do {
    n = ::recv(gate_token_.get(), &token, 1, MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  gate_token_.reset();
  gate_.reset();
  if (n == 1) {
    // The shell ends by itself at its gate; signalling its group could cut its profiles short.
    if (guard_) guard_->end();
    return true;
  }
  held_stdout_.reset();
  held_stderr_.reset();
  return false;
}

void stop_child(ChildProcess child) {
  if (!child.hold_back()) {
    child.kill_group();
    return;
  }
  std::scoped_lock lock(g_leftovers_mutex);
  std::erase_if(g_leftovers, [](ChildProcess& old) {
    const auto ended = old.wait_for(std::chrono::milliseconds(0));
    return !ended || *ended;
  });
  g_leftovers.push_back(std::move(child));
}

}  // namespace tovanix::process
