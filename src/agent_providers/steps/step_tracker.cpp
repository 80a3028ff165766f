/*
 * Pairs the start and end of each tool call by the tool's key and gives out the run's own step
 * ids. open_ and order_ hold the same keys, one for lookup and one for age, so a change to one
 * needs the same change in the other.
 */
#include "agent_providers/steps/step_tracker.hpp"

#include <algorithm>
#include <utility>

namespace tovanix::agent_providers {

namespace {
// What the key of a call that came without an id begins with: no id a tool gives.
constexpr char kNoIdMark = '\x01';
}  // namespace

StepTracker::StepTracker(std::string id_prefix) : prefix_(std::move(id_prefix)) {}

std::string StepTracker::next_id() {
  return prefix_ + std::to_string(++count_);
}

std::optional<AgentStep> StepTracker::start(std::string_view tool_id, StepDescription description) {
  std::string key(tool_id);
  // count_ + 1 is the number next_id() hands out below, so the key is unique: with count_ at 4 the
  // key ends in 5 and the step is "s5" under the default prefix.
  if (key.empty()) key = kNoIdMark + std::to_string(count_ + 1);  // never ended, but shown
  if (open_.contains(key)) return std::nullopt;
  // Evicts before inserting, so at most 256 calls are held; a later finish() for the dropped call
  // returns nothing.
  if (open_.size() >= kOpenMax) {
    open_.erase(order_.front());
    order_.pop_front();
  }
  Open& open = open_[key];
  open.id = next_id();
  open.description = std::move(description);
  order_.push_back(key);
  return AgentStep{open.id, open.description.kind, open.description.label, StepStatus::Started};
}

std::optional<AgentStep> StepTracker::finish(std::string_view tool_id, bool ok) {
  const auto it = open_.find(std::string(tool_id));
  if (it == open_.end()) return std::nullopt;
  AgentStep step{std::move(it->second.id), it->second.description.kind,
                 std::move(it->second.description.label),
                 ok ? StepStatus::Succeeded : StepStatus::Failed};
  // Must come before open_.erase(it), which destroys the key that it->first refers to.
  std::erase(order_, it->first);
  open_.erase(it);
  return step;
}

AgentStep StepTracker::finish_or_complete(std::string_view tool_id, StepDescription description,
                                          bool ok) {
  if (auto step = finish(tool_id, ok)) return std::move(*step);
  return AgentStep{next_id(), description.kind, std::move(description.label),
                   ok ? StepStatus::Succeeded : StepStatus::Failed};
}

bool StepTracker::any_open() const {
  // key[0] exists because start() replaces an empty id before storing it.
  return std::ranges::any_of(order_, [](const std::string& key) { return key[0] != kNoIdMark; });
}

}  // namespace tovanix::agent_providers
