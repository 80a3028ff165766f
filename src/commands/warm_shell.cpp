#include "commands/warm_shell.hpp"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "agent_providers/provider_config.hpp"
#include "app/logging.hpp"
#include "commands/profile_gate.hpp"

namespace tovanix::commands {

namespace {

// Read before the run: the folder, then NAME=VALUE pairs up to an empty one, then the
// command, each ended by a NUL. Values are exported as they are, never evaluated; only
// the command, which the host built, is. The profile gate comes before the command.
constexpr std::string_view kReadRun = R"(
IFS= read -r -d '' __tovanix_dir || exit 97
while IFS= read -r -d '' __tovanix_pair && [ -n "$__tovanix_pair" ]; do export "$__tovanix_pair"; done
IFS= read -r -d '' __tovanix_command || exit 97
unset __tovanix_pair
)";
constexpr std::string_view kRunCommand = R"(exec </dev/null
cd -- "$__tovanix_dir" || exit 1
unset __tovanix_dir
eval "$__tovanix_command")";

bool has_ended(const process::ChildProcess& child) {
  if (child.exit_fd() < 0) return ::kill(child.pid(), 0) != 0;
  pollfd p{child.exit_fd(), POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::string warm_shell_script() {
  return std::string(agent_providers::kShellPreamble) + std::string(kReadRun) + profile_gate() +
         "\n" + std::string(kRunCommand);
}

WarmShells::WarmShells(std::filesystem::path home) : home_(std::move(home)) {}

std::shared_ptr<WarmShells> start_warm_shells() {
  const char* home = std::getenv("HOME");
  auto shells = std::make_shared<WarmShells>(home && *home ? home : "/");
  shells->prepare();
  return shells;
}

// The app is quitting: shells still loading their profiles get their input closed and end
// by themselves once loaded. No signal: one that lands in the middle of a profile can leave
// its lock behind (pyenv's rehash lock), and every later shell of the user then waits a
// minute on it.
WarmShells::~WarmShells() {
  std::scoped_lock lock(mutex_);
  if (waiting_) retire_locked(*std::exchange(waiting_, std::nullopt));
}

void WarmShells::retire_locked(process::ChildProcess shell) {
  shell.take_stdin();  // closed here: the loader's read fails, and the shell exits
  retiring_.push_back(std::move(shell));
  std::erase_if(retiring_, [](process::ChildProcess& old) {
    const auto ended = old.wait_for(std::chrono::milliseconds(0));
    return ended && *ended;
  });
}

WarmShells::Stamp WarmShells::profile_stamp() const {
  const char* nvm_dir = std::getenv("NVM_DIR");
  const std::filesystem::path nvm = nvm_dir && *nvm_dir ? nvm_dir : home_ / ".nvm";
  Stamp stamp;
  for (const auto& file :
       {home_ / ".bashrc", home_ / ".profile", home_ / ".zshrc", nvm / "nvm.sh"}) {
    std::error_code ec;
    const auto written = std::filesystem::last_write_time(file, ec);
    stamp.push_back(ec ? std::nullopt : std::optional(written));
  }
  return stamp;
}

void WarmShells::start_locked() {
  process::SpawnOptions options;
  options.program = "bash";
  options.args = {"-c", warm_shell_script()};
  options.pipe_stdin = true;
  options.start_gate = true;
  waiting_stamp_ = profile_stamp();
  auto started = process::ChildProcess::spawn(options);
  if (!started) {
    app::logger(app::targets::kProcessCommands)->debug("no warm shell: {}", started.error());
    return;
  }
  waiting_.emplace(std::move(*started));
}

void WarmShells::prepare() {
  std::scoped_lock lock(mutex_);
  if (!waiting_) start_locked();
}

std::optional<process::ChildProcess> WarmShells::take(std::string_view command_line,
                                                      const std::filesystem::path& working_dir,
                                                      const process::EnvPairs& env) {
  const std::string preamble = std::string(agent_providers::kShellPreamble) + "\n";
  if (!command_line.starts_with(preamble)) return std::nullopt;
  // What the shell could not be handed as it is, or a folder it could not enter, starts
  // cold: the run then fails with the same text as always.
  std::error_code ec;
  if (!std::filesystem::is_directory(working_dir, ec)) return std::nullopt;
  for (const auto& [name, value] : env) {
    if (name.find('\0') != std::string::npos || value.find('\0') != std::string::npos) {
      return std::nullopt;
    }
  }
  if (command_line.find('\0') != std::string_view::npos) return std::nullopt;
  std::optional<process::ChildProcess> shell;
  {
    std::scoped_lock lock(mutex_);
    shell = std::exchange(waiting_, std::nullopt);
    const bool fresh = shell && !has_ended(*shell) && waiting_stamp_ == profile_stamp();
    start_locked();  // for the next run, while this one goes on
    if (!fresh) {
      if (shell) retire_locked(std::move(*shell));
      return std::nullopt;
    }
  }
  // Guarded before it is given the run, so that the agent never runs unguarded; a waiting
  // shell is not, as nothing of a run is in it yet.
  if (auto guarded = shell->guard_group(); !guarded) {
    app::logger(app::targets::kProcessCommands)->debug("warm shell not used: {}", guarded.error());
    std::scoped_lock lock(mutex_);
    retire_locked(std::move(*shell));
    return std::nullopt;
  }
  // Written without the lock: a shell still loading its profiles reads only once they
  // have loaded, and other runs must not wait for that.
  std::string request = working_dir.string();
  request.push_back('\0');
  for (const auto& [name, value] : env) {
    request += name + "=" + value;
    request.push_back('\0');
  }
  request.push_back('\0');
  request += command_line.substr(preamble.size());
  request.push_back('\0');
  process::UniqueFd input = shell->take_stdin();
  if (!write_all(input.get(), request)) {
    input.reset();
    std::scoped_lock lock(mutex_);
    retire_locked(std::move(*shell));
    return std::nullopt;
  }
  return shell;
}

}  // namespace tovanix::commands
