#pragma once

#include <string>
#include <string_view>

namespace tovanix::commands {

// A stop (or the app quitting) that comes while a run's shell still loads the user's
// profiles must not cut them short: a profile killed halfway can leave things behind
// (pyenv's rehash lock, say), and every later login shell of the user then waits a minute
// on it. So between the preamble and the agent's command the shell passes a gate: it takes
// the start token the host gave it (process::SpawnOptions::start_gate). A stop that finds
// the token still there takes it back (process::stop_child): the shell loads to the end and
// exits without starting the agent. A stop that finds it gone kills the run as before.
// The host dying is met the same way: the run's guard (process::GroupGuard) takes the token
// if it is still there, and kills the group only if it is not. Nothing here signals a process.

// The gate, as shell commands that end in "; ": take the token or exit. The agent never
// sees the gate's descriptor.
std::string profile_gate();

// The command line with the gate after its preamble, at the start of the command's first
// line, so that the shell's error texts name the same line numbers as without it. A line
// without the preamble loads no profile and is returned as it is; `gated` says which, so
// that the shell is started with a start gate exactly when its line reads one.
std::string with_profile_gate(std::string_view command_line, bool& gated);

}  // namespace tovanix::commands
