/*
 * Starts a private D-Bus session with a Secret Service daemon in a child process and points the
 * test process at it. The constructor prepares the folder, environment, bus configuration and
 * shell script, forks, and then reads the bus address as one line from the child's output. The
 * child's standard input is a pipe held by the object; closing it in the destructor ends the
 * session, after which the child is reaped and the folder removed. If the folder, the pipes, the
 * fork or the session fails, the address stays empty and the error text is set.
 */
#include "support/private_secret_service.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

extern char** environ;

namespace tovanix::testing {

namespace {

// A session bus without service activation: nothing but the daemon started below can
// own the Secret Service name, so no second keyring daemon starts behind the test's back.
constexpr const char* kBusConfig = R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// Starts the daemon, waits until it owns the Secret Service name, prints the bus address,
// and keeps the session until its standard input closes; then it ends the daemon it
// started and waits for it.
std::string session_script(const std::string& daemon) {
  // For a pipeline, $! is the process id of its last command, so with the default command line the
  // kill reaches the keyring daemon and not printf. The daemon's output is discarded because the
  // constructor takes the first line on this stream as the address. If the name is not owned
  // within 60 seconds, the script exits without printing one.
  return daemon + " >/dev/null 2>&1 & keyring=$!;" +
         " gdbus wait --session --timeout 60 org.freedesktop.secrets >/dev/null || exit 1;" +
         " echo \"$DBUS_SESSION_BUS_ADDRESS\"; read _done; kill $keyring; wait $keyring";
}

// A single quote cannot appear inside single quotes, so each one closes the string, adds an
// escaped quote and opens it again: it's becomes 'it'\''s'.
std::string shell_quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += (c == '\'') ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

PrivateSecretService::PrivateSecretService(const std::string& daemon) {
  char dir_template[] = "/tmp/tovanix-keyring-XXXXXX";
  if (!::mkdtemp(dir_template)) {
    error_ = "cannot create a temporary folder";
    return;
  }
  // Set as soon as the folder exists, so the destructor removes it even after an early return
  // below.
  home_ = dir_template;
  std::filesystem::create_directories(home_ / "run");
  std::filesystem::permissions(home_ / "run", std::filesystem::perms::owner_all);

  // Everything the child needs is built before fork: only exec-safe calls after it.
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    const auto name = entry.substr(0, entry.find('='));
    // These names are dropped from the inherited environment so that the values added below are
    // the only ones. The bus address and DISPLAY are not added again.
    if (name == "HOME" || name == "XDG_DATA_HOME" || name == "XDG_RUNTIME_DIR" ||
        name == "XDG_CONFIG_HOME" || name == "DBUS_SESSION_BUS_ADDRESS" || name == "DISPLAY") {
      continue;
    }
    env_text.push_back(entry);
  }
  env_text.push_back("HOME=" + home_.string());
  env_text.push_back("XDG_DATA_HOME=" + (home_ / "data").string());
  env_text.push_back("XDG_CONFIG_HOME=" + (home_ / "config").string());
  env_text.push_back("XDG_RUNTIME_DIR=" + (home_ / "run").string());
  std::vector<char*> envp;
  // The pointers refer to the strings inside env_text, so nothing may be added to it after this
  // loop.
  for (auto& entry : env_text) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const std::string config = (home_ / "session.conf").string();
  std::ofstream(config) << kBusConfig;
  const std::string config_arg = "--config-file=" + config;
  const std::string script = session_script(daemon);
  const char* argv[] = {
      "dbus-run-session", config_arg.c_str(), "--", "sh", "-c", script.c_str(), nullptr};

  int to_child[2];
  int from_child[2];
  // With O_CLOEXEC the child loses its copy of the write end of its own input at exec; had it kept
  // that copy, the script's read would never see the end. The dup2 copies on standard input and
  // output do not carry the flag.
  if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) {
    error_ = "cannot create pipes";
    return;
  }
  process::UniqueFd child_in(to_child[0]), out_read(from_child[0]), child_out(from_child[1]);
  hold_.reset(to_child[1]);

  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(child_in.get(), STDIN_FILENO);
    ::dup2(child_out.get(), STDOUT_FILENO);
    ::execvpe("dbus-run-session", const_cast<char**>(argv), envp.data());
    ::_exit(127);
  }
  if (pid_ < 0) {
    error_ = "cannot fork";
    return;
  }
  // The parent must close its copy of the child's output end, or the read loop below would wait
  // forever if the child died without printing.
  child_in.reset();
  child_out.reset();

  std::string line;
  char c;
  while (true) {
    const ssize_t n = ::read(out_read.get(), &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') break;
    line.push_back(c);
  }
  if (line.empty()) {
    error_ =
        "dbus-run-session with a Secret Service did not start (are dbus-daemon and "
        "gnome-keyring installed?)";
    return;
  }
  bus_address_ = line;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_address_.c_str(), 1);
}

PrivateSecretService::~PrivateSecretService() {
  hold_.reset();  // the script's `read` ends, and with it the session
  // The id is still -1 when the constructor returned before the fork or the fork failed, and
  // waitpid(-1) would reap any child of the test process.
  if (pid_ > 0) {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (!home_.empty()) {
    // The error_code overload reports a failed removal without throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
  }
}

std::string PrivateSecretService::output_of(const std::string& command) const {
  // The command is quoted as one argument of the inner sh, so its own pipes and redirections run
  // there with the private address and home set.
  const std::string line = "env DBUS_SESSION_BUS_ADDRESS=" + shell_quote(bus_address_) +
                           " HOME=" + shell_quote(home_.string()) + " sh -c " +
                           shell_quote(command);
  std::string output;
  if (FILE* pipe = ::popen(line.c_str(), "r")) {
    char buffer[512];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
      output.append(buffer, n);
    ::pclose(pipe);
  }
  return output;
}

}  // namespace tovanix::testing
