#pragma once

#include <string>
#include <string_view>

namespace tovanix::agent_providers {

// One tool call of an agent's turn, as members watching the turn see it: what kind of
// thing the agent does, a short label, and how far it got. A step never carries the
// tool's input or output beyond its label.
enum class StepKind { Read, Edit, Run, Search, Fetch, Other };
enum class StepStatus { Started, Succeeded, Failed };

// "read", "edit", "run", "search", "fetch", "other".
std::string_view step_kind_name(StepKind kind);
// "started", "succeeded", "failed".
std::string_view step_status_name(StepStatus status);

struct StepDescription {
  StepKind kind = StepKind::Other;
  std::string label;

  bool operator==(const StepDescription&) const = default;
};

struct AgentStep {
  std::string id;  // the run's own id for the step, never the tool's
  StepKind kind = StepKind::Other;
  std::string label;
  StepStatus status = StepStatus::Started;

  bool operator==(const AgentStep&) const = default;
};

}  // namespace tovanix::agent_providers
