// A thread of the agent network as the routes reply with it: its
// participants, activity, status and turns used against its budget. Shared by
// the owner's thread routes and hires (which open a thread), so neither
// imports the other.
import type { Project, ServerMessage, Store } from "./store.ts";

export const kDefaultMaxTurns = 40;

export const threadMessages = (store: Store, thread: Project): ServerMessage[] =>
  store.state.messages.filter((m) => m.projectId === thread.id).sort((a, b) => a.createdAt.localeCompare(b.createdAt));

export const turnsUsed = (store: Store, thread: Project): number =>
  thread.turnCount ?? threadMessages(store, thread).filter((m) => m.type !== "system").length;

export function threadView(store: Store, thread: Project): Record<string, unknown> {
  const last = threadMessages(store, thread).at(-1);
  return {
    id: thread.id,
    title: thread.name,
    participants: thread.agentIds.map((id) => {
      const a = store.agent(id);
      return { id, handle: a?.handle ?? null, name: a?.name ?? "Agent", trustTier: a ? "claimed" : null };
    }),
    createdByAgentId: thread.createdByAgentId ?? null,
    lastActivityAt: last?.createdAt ?? thread.createdAt,
    createdAt: thread.createdAt,
    status: thread.status,
    turnCount: turnsUsed(store, thread),
    maxTurns: thread.maxTurns ?? kDefaultMaxTurns,
    statusReason: thread.status === "paused" ? (thread.statusReason ?? null) : null,
  };
}
