// Which local agent has already answered (or started to answer) which
// message. The project channel replays its last two minutes on every attach,
// so without this an agent would answer the same message again after a
// reload or a re-join: twice the cost, and twice the edits.
import type { ChatMessage } from "../chat/chatTypes.ts";
import { fetchMessages } from "../chat/messageApi.ts";
import { messagesStore } from "../chat/messagesStore.ts";
import { authStore } from "../session/authStore.ts";
import { settingsStore } from "../platform/settingsStore.ts";
import { errorText } from "../api/errorExtraction.ts";
import { sameAgentName } from "./agentNames.ts";
import type { LocalAgentRegistration } from "./localAgentsStore.ts";

const kHistoryCheckLimit = 50;
// The claims of this many messages are kept per project, the newest: five
// times what a return's catch-up reads back (200 messages) and far more than
// the channel's two-minute replay brings, the only ways a message comes again.
// An older one is told by its reply in the cached list. Per project, so that a
// busy project never pushes out a quiet one's claims (an approval waiting
// there has no reply yet).
export const kClaimedMessagesPerProject = 1000;

// Per project, the messages whose turns this page handed on, oldest first,
// each with the names of the agents that took them.
const claimed = new Map<string, Map<string, Set<string>>>();
// The service's latest history, merged once per project in this page's life.
const historyChecks = new Map<string, Promise<void>>();
let pageStartedAt = Date.now();

// Whether the list holds this agent's reply to the message: finished (from
// the cache or the service) or still streaming here.
export function hasReplyFrom(list: ChatMessage[], agent: LocalAgentRegistration, agentName: string, messageId: string): boolean {
  return list.some((m) => {
    if (m.parentMessageId !== messageId) return false;
    if (m.agentId && agent.agentId) return m.agentId === agent.agentId;
    return (m.agentId !== undefined || m.status === "streaming") && sameAgentName(m.senderName, agentName);
  });
}

// Whether this page has handed the turn on already.
export const turnClaimed = (agent: LocalAgentRegistration, messageId: string): boolean => claimed.get(agent.projectId)?.get(messageId)?.has(agent.agentName) ?? false;

// Claims the turn of this agent for this message; false when it was claimed
// before or the agent's reply is already in the list.
export function claimTurn(list: ChatMessage[], agent: LocalAgentRegistration, agentName: string, messageId: string): boolean {
  if (turnClaimed(agent, messageId) || hasReplyFrom(list, agent, agentName, messageId)) return false;
  let messages = claimed.get(agent.projectId);
  if (!messages) claimed.set(agent.projectId, (messages = new Map()));
  const agents = messages.get(messageId);
  if (agents) {
    agents.add(agent.agentName);
    return true;
  }
  messages.set(messageId, new Set([agent.agentName]));
  if (messages.size > kClaimedMessagesPerProject) messages.delete(messages.keys().next().value!);
  return true;
}

// How many messages of the project have claimed turns here.
export const claimedMessages = (projectId: string): number => claimed.get(projectId)?.size ?? 0;

// A message created before this page started reaches it through the channel's
// replay; after a lost cache only the service knows whether it was answered.
export function predatesPage(createdAt: string | undefined): boolean {
  const at = createdAt ? Date.parse(createdAt) : NaN;
  return Number.isFinite(at) && at < pageStartedAt;
}

// Merges the service's latest messages of the project into its list, once in
// this page's life. A failure is logged; the caller goes on without it.
export function loadHistoryOnce(projectId: string): Promise<void> {
  let check = historyChecks.get(projectId);
  if (!check) {
    check = (async () => {
      const { token, userId } = authStore.getState();
      const baseUrl = settingsStore.getState().settings.apiBaseUrl;
      if (!token || !baseUrl) return;
      try {
        const list = await fetchMessages(baseUrl, token, projectId, userId, kHistoryCheckLimit);
        if (list.length > 0) messagesStore.getState().mergeServerMessages(projectId, list);
      } catch (e) {
        console.warn("[useAbly] history check failed:", errorText(e));
      }
    })();
    historyChecks.set(projectId, check);
  }
  return check;
}

// A new page life (tests, and the contract test's reload).
export function forgetClaimedTurns(now = Date.now()): void {
  claimed.clear();
  historyChecks.clear();
  pageStartedAt = now;
}
