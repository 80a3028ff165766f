#pragma once

#include <string>
#include <string_view>

namespace tovanix::agent_providers {

// What an agent is asked in a conversation: every route (a command-line tool, the
// Anthropic API, an OpenClaw gateway) sends the same composed prompt.

// The conversation preamble, the context and the prompt, or the prompt alone.
std::string compose_prompt(std::string_view prompt, std::string_view conversation_context);

}  // namespace tovanix::agent_providers
