// The agents of "My agents", as last loaded and changed here. Memory only.
import { create } from "zustand";
import type { NetworkAgent } from "./networkAgent.ts";

export interface MyAgentsState {
  agents: NetworkAgent[];
  setAgents(list: NetworkAgent[]): void;
  mergeAgent(id: string, changes: Partial<NetworkAgent>): void;
}

export const myAgentsStore = create<MyAgentsState>()((set) => ({
  agents: [],
  setAgents: (agents) => set({ agents }),
  mergeAgent: (id, changes) => set((s) => ({ agents: s.agents.map((a) => (a.id === id ? { ...a, ...changes } : a)) })),
}));
