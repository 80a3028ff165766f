#pragma once

#include <atomic>
#include <string_view>

#include "agent_providers/provider_kind.hpp"

namespace tovanix::agent_providers {

// Codex and Gemini CLI write JSON events when asked (`codex exec --json`, `gemini
// --output-format stream-json`); a version from before those flags refuses the run
// instead. Once this machine's tool has refused, its runs ask for plain text until the
// program restarts, so that only the first run pays for the refusal.
class JsonOutputSupport {
 public:
  bool refused(ProviderKind kind) const;
  void mark_refused(ProviderKind kind);

 private:
  std::atomic<bool> codex_refused_{false};
  std::atomic<bool> gemini_refused_{false};
};

// Whether a failed run's error output is the tool refusing the JSON flag: clap's
// "unexpected argument '--json'" from Codex, yargs' unknown or invalid "output-format"
// from Gemini.
bool is_json_flag_refused(ProviderKind kind, std::string_view stderr_text);

}  // namespace tovanix::agent_providers
