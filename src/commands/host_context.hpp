#pragma once

#include "commands/oneshot_run.hpp"
#include "commands/process_supervisor.hpp"
#include "commands/run_tasks.hpp"
#include "state/app_state.hpp"

namespace tovanix::commands {

struct RunnerLimits {
  SupervisorTimeouts stream;
  OneshotLimits oneshot;
};

// What the shell hands every command besides its arguments and the calling window.
struct HostContext {
  state::AppState& state;
  RunTasks& runs;
  RunnerLimits limits{};
};

}  // namespace tovanix::commands
