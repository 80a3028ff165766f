// Mentions whose run waits for the hosting user's approval, as their hosts
// said on the channel, by message id. In memory only; a mention's line clears
// itself once its agent's reply or "Not run" answer is in the list.
import { create } from "zustand";

export const kNoticesKept = 200;

export interface WaitNotice {
  agentName: string;
  hostName: string;
  machineName?: string;
}

interface WaitNoticesState {
  byMessage: Record<string, WaitNotice[]>;
  add(messageId: string, notice: WaitNotice): void;
}

export const waitNoticesStore = create<WaitNoticesState>()((set, get) => ({
  byMessage: {},
  add(messageId, notice) {
    const known = get().byMessage[messageId] ?? [];
    if (known.some((n) => n.agentName === notice.agentName && n.hostName === notice.hostName)) return;
    const next: Record<string, WaitNotice[]> = { ...get().byMessage, [messageId]: [...known, notice] };
    // The oldest go first (object keys keep the order they were added in).
    const ids = Object.keys(next);
    for (const id of ids.slice(0, Math.max(0, ids.length - kNoticesKept))) delete next[id];
    set({ byMessage: next });
  },
}));
