// What the local cache keeps of a message, and the projects it never writes
// again. Shared by the cache of the lists in memory (`chat_messages`) and the
// older history kept per project, so both store a message alike.
import type { ChatMessage } from "./chatTypes.ts";

// Unfinished agent replies are left out; an own message not yet stored is kept
// as failed, so that a reload shows it with Retry rather than losing what the
// user wrote.
export function cachedForm(m: ChatMessage): ChatMessage | null {
  if (m.status === "streaming") return null;
  if (m.status !== "sending" && m.waitingForConnection === undefined) return m;
  // Whatever was under way stops with the page: after a reload only the user
  // can send it again.
  const { waitingForConnection: _waiting, ...rest } = m;
  return m.status === "sending" ? { ...rest, status: "error" } : rest;
}

export const cachedList = (list: readonly ChatMessage[]): ChatMessage[] => list.map(cachedForm).filter((m): m is ChatMessage => m !== null);

// Projects whose messages are never written again in this page's life: their
// account was deleted, and what is still in memory must not come back.
const forgotten = new Set<string>();

export const isForgotten = (projectId: string): boolean => forgotten.has(projectId);

export function forgetForGood(projectIds: Iterable<string>): void {
  for (const id of projectIds) forgotten.add(id);
}
