/*
 * Puts a one-character check between the shell preamble and the agent's command, so that the
 * command runs only if the start token can be read.
 */
#include "commands/profile_gate.hpp"

#include <fmt/format.h>

#include "agent_providers/provider_config.hpp"
#include "process/child_process.hpp"

namespace tovanix::commands {

// If the read gets no token, the variable is not "g" and the shell exits with 0.
std::string profile_gate() {
  return fmt::format(
      "IFS= read -r -n 1 -u {0} __tovanix_gate 2>/dev/null; exec {0}<&-; "
      "[ \"$__tovanix_gate\" = g ] || exit 0; unset __tovanix_gate; ",
      process::kStartGateFd);
}

std::string with_profile_gate(std::string_view command_line, bool& gated) {
  const std::string preamble = std::string(agent_providers::kShellPreamble) + "\n";
  gated = command_line.starts_with(preamble);
  if (!gated) return std::string(command_line);
  return preamble + profile_gate() + std::string(command_line.substr(preamble.size()));
}

}  // namespace tovanix::commands
