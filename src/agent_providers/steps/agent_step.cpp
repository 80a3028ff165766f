/*
 * Names step kinds and statuses with string literals, so the returned views never dangle.
 */
#include "agent_providers/steps/agent_step.hpp"

namespace tovanix::agent_providers {

std::string_view step_kind_name(StepKind kind) {
  switch (kind) {
    case StepKind::Read:
      return "read";
    case StepKind::Edit:
      return "edit";
    case StepKind::Run:
      return "run";
    case StepKind::Search:
      return "search";
    case StepKind::Fetch:
      return "fetch";
    // With no default label, compilers can warn when a new kind lacks a case; a value outside the
    // enum still gives "other".
    case StepKind::Other:
      break;
  }
  return "other";
}

std::string_view step_status_name(StepStatus status) {
  switch (status) {
    case StepStatus::Started:
      return "started";
    case StepStatus::Succeeded:
      return "succeeded";
    case StepStatus::Failed:
      break;
  }
  return "failed";
}

}  // namespace tovanix::agent_providers
