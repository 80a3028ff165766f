#pragma once

#include "agent_providers/json_output_support.hpp"
#include "claude_api/api_endpoint.hpp"
#include "commands/oneshot_run.hpp"
#include "commands/process_supervisor.hpp"
#include "commands/run_tasks.hpp"
#include "commands/warm_shell.hpp"
#include "http/http_limits.hpp"
#include "openclaw/openclaw_client.hpp"
#include "secrets/blocking_secret_store.hpp"
#include "secrets/platform_secret_store.hpp"
#include "state/app_state.hpp"
#include "store/store_registry.hpp"

namespace tovanix::commands {

struct RunnerLimits {
  SupervisorTimeouts stream;
  OneshotLimits oneshot;
};

// Where the direct provider routes connect and how long their requests may wait. Fixed
// values of the build; tests point them at local servers with short limits.
struct ProviderEndpoints {
  claude_api::ApiEndpoint anthropic{};
  http::Limits openclaw = openclaw::gateway_limits();
};

// What the shell hands every command besides its arguments and the calling window.
struct HostContext {
  state::AppState& state;
  RunTasks& runs;
  RunnerLimits limits{};
  // The store files of the data directory (`tovanix.json`), shared with the shell's store
  // plugin. Without it the settings file counts as one that cannot be opened.
  std::shared_ptr<store::StoreRegistry> stores{};
  // The credential store on its blocking pool. Without it the credential store counts as
  // unavailable.
  std::shared_ptr<secrets::BlockingSecretStore> secrets{};
  ProviderEndpoints providers{};
  // Shells with the user's profiles loaded, waiting for the next run. Without them every
  // run loads the profiles itself.
  std::shared_ptr<WarmShells> warm_shells{};
  // Whether this machine's Codex and Gemini write JSON events, learnt from their runs.
  std::shared_ptr<agent_providers::JsonOutputSupport> json_output =
      std::make_shared<agent_providers::JsonOutputSupport>();
};

}  // namespace tovanix::commands
