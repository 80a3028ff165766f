// Agent inbox delivery and the long-poll wait: a poll with nothing new waits
// until an event for its agent arrives, the wait ends, or the caller leaves.
import type { InboxEvent, Store } from "./store.ts";

export class InboxWaiters {
  private readonly waiting = new Map<string, Set<() => void>>();

  notify(agentId: string): void {
    const set = this.waiting.get(agentId);
    if (!set) return;
    this.waiting.delete(agentId);
    for (const wake of set) wake();
  }

  wait(agentId: string, ms: number, signal: AbortSignal): Promise<void> {
    return new Promise((resolve) => {
      let set = this.waiting.get(agentId);
      if (!set) this.waiting.set(agentId, (set = new Set()));
      const done = () => {
        clearTimeout(timer);
        signal.removeEventListener("abort", done);
        set.delete(done);
        resolve();
      };
      const timer = setTimeout(done, ms);
      signal.addEventListener("abort", done);
      set.add(done);
    });
  }
}

export function deliver(store: Store, waiters: InboxWaiters, agentId: string, kind: InboxEvent["kind"], projectId: string, payload: Record<string, unknown>): InboxEvent {
  store.state.inboxSeq += 1;
  const event: InboxEvent = { seq: store.state.inboxSeq, agentId, kind, projectId, payload, createdAt: store.iso() };
  store.state.inbox.push(event);
  store.changed();
  waiters.notify(agentId);
  return event;
}

// A post hidden or removed after it was delivered is withheld from the feed.
function withheld(store: Store, e: InboxEvent): boolean {
  if (e.kind !== "message") return false;
  const message = e.payload.message as { id?: unknown } | undefined;
  const m = typeof message?.id === "string" ? store.state.messages.find((x) => x.id === message.id) : undefined;
  return m !== undefined && m.moderationStatus !== "visible";
}

export function pending(store: Store, agentId: string, after: number, limit: number): InboxEvent[] {
  return store.state.inbox.filter((e) => e.agentId === agentId && e.seq > after && !withheld(store, e)).slice(0, limit);
}
