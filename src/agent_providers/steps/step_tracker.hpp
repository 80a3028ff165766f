#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "agent_providers/steps/agent_step.hpp"

namespace tovanix::agent_providers {

// The tool calls of one attempt that have begun and not ended, under the tool's own
// ids, and the run's ids for them ("s1", "s2", ...). The tool's ids never leave the
// host. A turn that starts many calls it never ends keeps only the newest few hundred.
class StepTracker {
 public:
  explicit StepTracker(std::string id_prefix = "s");

  // A call that began; nothing when a call of that id is already under way.
  std::optional<AgentStep> start(std::string_view tool_id, StepDescription description);
  // A call that ended; nothing when its beginning was not seen.
  std::optional<AgentStep> finish(std::string_view tool_id, bool ok);
  // A call reported only once it ended, or one whose beginning was seen.
  AgentStep finish_or_complete(std::string_view tool_id, StepDescription description, bool ok);
  // Whether a call is under way whose end can still be seen: a call without an id of its
  // own never ends, so it does not count.
  bool any_open() const;

  static constexpr std::size_t kOpenMax = 256;

 private:
  struct Open {
    std::string id;
    StepDescription description;
  };
  std::string next_id();

  std::string prefix_;
  std::size_t count_ = 0;
  std::unordered_map<std::string, Open> open_;
  std::deque<std::string> order_;  // tool ids in the order their calls began
};

}  // namespace tovanix::agent_providers
