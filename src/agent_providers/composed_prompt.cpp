#include "agent_providers/composed_prompt.hpp"

namespace tovanix::agent_providers {

namespace {

constexpr std::string_view kConversationPreamble =
    "Below is the recent conversation history for context. Respond ONLY to the final user "
    "message. Be conversational and concise — reply directly to the user as a chat "
    "participant. Do NOT narrate your thought process, planning steps, or internal reasoning. "
    "Do NOT describe actions you would take (e.g. \"I should...\", \"Let me...\", \"I "
    "will...\"). Just answer.\n\n";
constexpr std::string_view kContextSeparator = "\n\n---\n\n";

}  // namespace

std::string compose_prompt(std::string_view prompt, std::string_view conversation_context) {
  if (conversation_context.empty()) return std::string(prompt);
  std::string composed(kConversationPreamble);
  composed += conversation_context;
  composed += kContextSeparator;
  composed += prompt;
  return composed;
}

}  // namespace tovanix::agent_providers
