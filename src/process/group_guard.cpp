#include "process/group_guard.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <utility>
#include <vector>

#include "process/child_process.hpp"
#include "process/spawn_setup.hpp"
#include "process/unique_fd.hpp"

namespace tovanix::process {

namespace {

// Where the guard finds the lifeline and its group's start gate.
constexpr int kLifelineFd = 3;
constexpr int kGateFd = 4;
// The host's lifeline is kept above these, so placing the gate never overwrites it.
constexpr int kLifelineFloor = 10;

// bash rather than sh for read's -u, -n and -t. The read at the gate never waits: the host,
// which held the gate's other end, is gone, so the token is there or the read meets its end;
// -t is only a safety net. Absolute, and with an empty environment, so that neither the
// user's PATH nor a BASH_ENV script has a say in the guard.
constexpr const char* kBash = "/bin/bash";
const std::string& guard_script() {
  static const std::string script = fmt::format(
      "read -r -u {0} _; IFS= read -r -n 1 -t 1 -u {1} t 2>/dev/null; [ \"$t\" = g ] || "
      "kill -KILL 0",
      kLifelineFd, kGateFd);
  return script;
}

constexpr std::string_view kNoLifeline = "cannot open the host's lifeline: {}";
constexpr std::string_view kNoGuard = "cannot start the run's guard: {}";

// The read end of the host's lifeline, opened on first use. Both ends stay open for the
// whole life of the process and are never closed by us: the kernel closing the write end
// when the process dies is the whole message. Close-on-exec, so that no child holds the
// write end (an agent holding it would keep its own guard waiting forever).
std::expected<int, int> lifeline_read_end() {
  static std::mutex mutex;
  static int read_end = -1;
  std::scoped_lock lock(mutex);
  if (read_end >= 0) return read_end;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(errno);
  UniqueFd low_read(fds[0]), write_end(fds[1]);
  UniqueFd high_read(::fcntl(low_read.get(), F_DUPFD_CLOEXEC, kLifelineFloor));
  if (!high_read) return std::unexpected(errno);
  write_end.release();  // held, never written, until the process ends
  read_end = high_read.release();
  return read_end;
}

// Guards let go of while still running (their group still runs): reaped once they have
// ended, checked each time a guard starts.
std::mutex g_let_go_mutex;
std::vector<pid_t> g_let_go;

bool reaped(pid_t pid, int options) {
  int status = 0;
  pid_t rc;
  do {
    rc = ::waitpid(pid, &status, options);
  } while (rc < 0 && errno == EINTR);
  // ECHILD: someone else collected it; nothing is left to wait for either way.
  return rc == pid || (rc < 0 && errno == ECHILD);
}

void reap_let_go() {
  std::scoped_lock lock(g_let_go_mutex);
  std::erase_if(g_let_go, [](pid_t pid) { return reaped(pid, WNOHANG); });
}

}  // namespace

std::expected<GroupGuard, std::string> GroupGuard::start(pid_t group, int gate_fd) {
  reap_let_go();
  const auto lifeline = lifeline_read_end();
  if (!lifeline) {
    return std::unexpected(fmt::format(fmt::runtime(kNoLifeline), os_error_text(lifeline.error())));
  }

  SpawnSetup setup(group);
  // The gate first: it may sit on the lifeline's target or on a standard descriptor, which
  // the later actions replace; the lifeline sits above both targets.
  if (gate_fd >= 0) posix_spawn_file_actions_adddup2(&setup.actions, gate_fd, kGateFd);
  posix_spawn_file_actions_adddup2(&setup.actions, *lifeline, kLifelineFd);
  for (const int fd : {0, 1, 2}) {
    posix_spawn_file_actions_addopen(&setup.actions, fd, "/dev/null", O_RDWR, 0);
  }

  std::string name = "bash", flag = "-c", script = guard_script();
  char* argv[] = {name.data(), flag.data(), script.data(), nullptr};
  char* envp[] = {nullptr};
  pid_t pid = -1;
  if (const int rc = ::posix_spawn(&pid, kBash, &setup.actions, &setup.attr, argv, envp); rc != 0) {
    return std::unexpected(fmt::format(fmt::runtime(kNoGuard), os_error_text(rc)));
  }
  return GroupGuard(pid);
}

GroupGuard::GroupGuard(GroupGuard&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}

GroupGuard& GroupGuard::operator=(GroupGuard&& other) noexcept {
  if (this != &other) {
    let_go();
    pid_ = std::exchange(other.pid_, -1);
  }
  return *this;
}

GroupGuard::~GroupGuard() {
  let_go();
}

void GroupGuard::end() {
  if (pid_ <= 0) return;
  // Not reaped yet, so the pid cannot name another process.
  ::kill(pid_, SIGKILL);
  reaped(pid_, 0);
  pid_ = -1;
}

void GroupGuard::let_go() {
  if (pid_ <= 0) return;
  const pid_t pid = std::exchange(pid_, -1);
  if (reaped(pid, WNOHANG)) return;
  std::scoped_lock lock(g_let_go_mutex);
  g_let_go.push_back(pid);
}

}  // namespace tovanix::process
