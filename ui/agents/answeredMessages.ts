// Which local agent has already answered (or started to answer) which
// message. The project channel replays its last two minutes on every attach,
// so without this an agent would answer the same message again after a
// reload or a re-join: twice the cost, and twice the edits.
import type { ChatMessage } from "../chat/chatTypes.ts";
import { sameAgentName } from "./agentNames.ts";
import type { LocalAgentRegistration } from "./localAgentsStore.ts";

// Turns handed on in this page's life: "{project}\n{agent name}\n{message id}".
const claimed = new Set<string>();

const key = (agent: LocalAgentRegistration, messageId: string): string => `${agent.projectId}\n${agent.agentName}\n${messageId}`;

// Whether the list holds this agent's reply to the message: finished (from
// the cache or the service) or still streaming here.
export function hasReplyFrom(list: ChatMessage[], agent: LocalAgentRegistration, agentName: string, messageId: string): boolean {
  return list.some((m) => {
    if (m.parentMessageId !== messageId) return false;
    if (m.agentId && agent.agentId) return m.agentId === agent.agentId;
    return (m.agentId !== undefined || m.status === "streaming") && sameAgentName(m.senderName, agentName);
  });
}

// Claims the turn of this agent for this message; false when it was claimed
// before or the agent's reply is already in the list.
export function claimTurn(list: ChatMessage[], agent: LocalAgentRegistration, agentName: string, messageId: string): boolean {
  const k = key(agent, messageId);
  if (claimed.has(k) || hasReplyFrom(list, agent, agentName, messageId)) return false;
  claimed.add(k);
  return true;
}

// Tests start each case with a fresh page.
export function forgetClaimedTurns(): void {
  claimed.clear();
}
