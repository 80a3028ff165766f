#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "process/child_process.hpp"

namespace tovanix::commands {

// Every agent command line begins with the shell preamble, which loads the user's shell
// profiles. With a version manager in them (nvm, pyenv, conda) that alone can take a
// second or more, and it was paid on every run before the agent wrote a word. A warm
// shell has run the preamble already, before the run comes: it waits on its standard
// input for the run's folder, environment and command, then runs the command in that
// same shell, with what the profiles set up (variables, functions) as `bash -c` of the
// whole line would have had it.
//
// One shell waits at a time; taking it starts the next. A shell whose profiles changed
// since it started, or that has ended, is not used: the run starts cold as before. A shell
// not used is never killed, since a profile killed halfway can leave things behind (pyenv's
// rehash lock, say): its input is closed, and it ends by itself once its profiles loaded,
// also when the app quits. For the same reason a waiting shell has no guard
// (process::GroupGuard): should the host die, its input closes with it and it ends the same
// way. The run that takes it adds the guard before handing over its command.
class WarmShells {
 public:
  // The files the preamble reads, under `home`; a change to one makes a waiting shell stale.
  explicit WarmShells(std::filesystem::path home);
  ~WarmShells();  // ends the waiting shell gently
  WarmShells(const WarmShells&) = delete;
  WarmShells& operator=(const WarmShells&) = delete;

  // Starts a shell to wait for the next run, unless one is waiting.
  void prepare();

  // The waiting shell, given the run: `command_line` must begin with the preamble (what
  // follows it is run), `env` is added to the environment. Nothing when no usable shell
  // waits or the line has no preamble; the caller then starts the run cold.
  std::optional<process::ChildProcess> take(std::string_view command_line,
                                            const std::filesystem::path& working_dir,
                                            const process::EnvPairs& env);

 private:
  using Stamp = std::vector<std::optional<std::filesystem::file_time_type>>;
  Stamp profile_stamp() const;
  void start_locked();
  void retire_locked(process::ChildProcess shell);

  std::filesystem::path home_;
  std::mutex mutex_;
  std::optional<process::ChildProcess> waiting_;
  Stamp waiting_stamp_;
  std::vector<process::ChildProcess> retiring_;  // reaped once they have ended
};

// The script a warm shell runs after the preamble: reads the run from standard input.
std::string warm_shell_script();

// The warm shells of this process's user ($HOME), the first already loading.
std::shared_ptr<WarmShells> start_warm_shells();

}  // namespace tovanix::commands
