// Mentions whose run waits for the hosting user's approval, as their hosts
// said on the channel, by message id. In memory only; a mention's line clears
// itself once its agent's reply or "Not run" answer is in the list, and the
// notice goes when that reply reaches the channel.
import { create } from "zustand";

// Only mentions still waiting for a host's approval hold a notice (it goes
// when the agent's reply starts), a handful in a team that answers its
// approvals; past this many the oldest go first, their line then saying what
// it would without one.
export const kNoticesKept = 200;

export interface WaitNotice {
  agentName: string;
  hostName: string;
  machineName?: string;
}

interface WaitNoticesState {
  byMessage: Record<string, WaitNotice[]>;
  add(messageId: string, notice: WaitNotice): void;
  // The agent's reply to the message started or arrived (the agent as its
  // host names it, which its notice did too).
  answered(messageId: string, agentName: string): void;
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
  answered(messageId, agentName) {
    const known = get().byMessage[messageId];
    if (!known?.some((n) => n.agentName === agentName)) return;
    const left = known.filter((n) => n.agentName !== agentName);
    const { [messageId]: _known, ...rest } = get().byMessage;
    set({ byMessage: left.length > 0 ? { ...get().byMessage, [messageId]: left } : rest });
  },
}));
