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
// The replay brings back two minutes of messages, far fewer turns than this;
// an older turn is told by its reply in the cached list. Without a bound the
// set grows with every turn of a window left open for days.
export const kMaxClaimedTurns = 1000;

// Turns handed on in this page's life, oldest first: "{project}\n{agent name}\n{message id}".
const claimed = new Set<string>();
// The service's latest history, merged once per project in this page's life.
const historyChecks = new Map<string, Promise<void>>();
let pageStartedAt = Date.now();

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
  if (claimed.size > kMaxClaimedTurns) claimed.delete(claimed.values().next().value!);
  return true;
}

// Whether this page has handed the turn on already.
export const turnClaimed = (agent: LocalAgentRegistration, messageId: string): boolean => claimed.has(key(agent, messageId));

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
