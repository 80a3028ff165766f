// The texts a turn hands to the agent besides the prompt: the conversation so
// far and the system prompt.
import type { ChatMessage, ExecutionMode } from "../chat/chatTypes.ts";

export const kContextMessages = 20;

export const kPlanModeInstruction =
  "You are in PLAN MODE. Analyze the request and provide a detailed plan of what changes you would make, including specific files and code snippets. Do NOT execute any file modifications, write any files, or run any commands that change state. You may read files for context. Format your plan clearly with numbered steps.";

// The last finished messages of the project, one "label: text" entry each.
export function conversationContext(list: ChatMessage[], placeholderId: string): string {
  return list
    .filter((m) => m.status === "done" && m.id !== placeholderId)
    .slice(-kContextMessages)
    .map((m) => `${m.sender === "me" ? "User" : `Assistant (${m.senderName || "Agent"})`}: ${m.text}`)
    .join("\n\n");
}

export function systemPrompt(instructions: string | undefined, mode: ExecutionMode): string {
  const own = instructions ?? "";
  if (mode !== "plan") return own;
  return own ? `${kPlanModeInstruction}\n\n${own}` : kPlanModeInstruction;
}
