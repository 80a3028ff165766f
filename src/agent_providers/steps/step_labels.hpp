#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "agent_providers/steps/agent_step.hpp"
#include "agent_providers/steps/label_text.hpp"

namespace tovanix::agent_providers {

// What a tool call of Claude Code or Gemini CLI does, in a member's words: "Reading
// src/main.cpp", "Running npm test", "Searching for 'retry'". Only names are read from
// the input (paths, the command, the pattern, the URL, a description), never contents.
StepDescription describe_tool_use(std::string_view tool, const nlohmann::json& input,
                                  const LabelContext& context);

// The same for an item of Codex's event stream; nothing for items that are no tool
// call (messages, reasoning, the to-do list).
std::optional<StepDescription> describe_codex_item(const nlohmann::json& item,
                                                   const LabelContext& context);

}  // namespace tovanix::agent_providers
