#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

#include "process/unique_fd.hpp"

namespace tovanix::testing {

// A Secret Service of the test's own: a private D-Bus session (dbus-run-session) with an
// unlocked gnome-keyring-daemon whose keyrings live in a temporary folder, or another
// daemon that owns the service's name. The test process is pointed at it through
// DBUS_SESSION_BUS_ADDRESS; the user's own keyring is never touched. Ending the object
// ends the daemon and then the session.
class PrivateSecretService {
 public:
  static constexpr const char* kUnlockedKeyring =
      "printf '%s' tovanix-test | gnome-keyring-daemon --foreground --unlock --components=secrets";

  // `daemon`: a shell command line that serves the Secret Service until it is killed.
  explicit PrivateSecretService(const std::string& daemon = kUnlockedKeyring);
  ~PrivateSecretService();
  PrivateSecretService(const PrivateSecretService&) = delete;
  PrivateSecretService& operator=(const PrivateSecretService&) = delete;

  // Empty when the session could not be started; error() says why.
  const std::string& bus_address() const { return bus_address_; }
  const std::string& error() const { return error_; }

  // Runs `command` (a shell command line) against the session; its standard output.
  std::string output_of(const std::string& command) const;

 private:
  std::filesystem::path home_;
  process::UniqueFd hold_;  // the session lives until this pipe closes
  pid_t pid_ = -1;
  std::string bus_address_;
  std::string error_;
};

}  // namespace tovanix::testing
