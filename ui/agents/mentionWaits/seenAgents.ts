// Agents this page has seen online in each project, and when each was last
// seen going away: a mention of an agent that is offline now can then say
// which machine it waits for, and since when.
import { create } from "zustand";
import type { OnlineAgent } from "../../realtime/onlineList.ts";

export interface SeenAgent {
  agentName: string;
  machineName?: string;
  online: boolean;
  // When it left presence, in milliseconds since the epoch; absent while online.
  lastSeen?: number;
}

interface SeenAgentsState {
  // Per project, by the agent's name without white space, lowercased.
  byProject: Record<string, Record<string, SeenAgent>>;
  observe(projectId: string, online: readonly OnlineAgent[], now?: number): void;
}

export const agentNameKey = (name: string): string => name.replace(/\s+/g, "").toLowerCase();

export const seenAgentsStore = create<SeenAgentsState>()((set, get) => ({
  byProject: {},
  observe(projectId, online, now = Date.now()) {
    const before = get().byProject[projectId] ?? {};
    const next: Record<string, SeenAgent> = {};
    let changed = false;
    for (const a of online) {
      const key = agentNameKey(a.agentName);
      const seen: SeenAgent = { agentName: a.agentName, online: true, ...(a.machineName ? { machineName: a.machineName } : {}) };
      const old = before[key];
      if (!old || !old.online || old.machineName !== seen.machineName || old.agentName !== seen.agentName) changed = true;
      next[key] = seen;
    }
    for (const [key, old] of Object.entries(before)) {
      if (next[key]) continue;
      next[key] = old.online ? { ...old, online: false, lastSeen: now } : old;
      if (old.online) changed = true;
    }
    if (changed) set({ byProject: { ...get().byProject, [projectId]: next } });
  },
}));
