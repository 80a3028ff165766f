// The local agents of this machine, one entry per project and agent name.
import { create } from "zustand";

export interface LocalAgentRegistration {
  projectId: string;
  name: string;
  projectDir: string;
  ablyChannelName: string;
  agentName: string;
  agentInstructions: string;
  agentProvider: string;
  capability: string;
  customCommand?: string;
  networkInbound?: "open" | "org" | "off";
  agentId?: string;
  currentSessionId?: string;
}

export interface LocalAgentsState {
  projects: LocalAgentRegistration[];
  setProjects(list: LocalAgentRegistration[]): void;
  addProject(entry: LocalAgentRegistration): void;
  removeAgent(projectId: string, agentName: string): void;
  removeProject(projectId: string): void;
  setSessionId(projectId: string, agentName: string, sessionId: string): void;
  clearSessionId(projectId: string, agentName: string): void;
  setAgentId(projectId: string, agentName: string, agentId: string): void;
}

const same = (a: LocalAgentRegistration, projectId: string, agentName: string): boolean =>
  a.projectId === projectId && a.agentName === agentName;

export const localAgentsStore = create<LocalAgentsState>()((set) => {
  const update = (projectId: string, agentName: string, change: (a: LocalAgentRegistration) => LocalAgentRegistration): void =>
    set((s) => ({ projects: s.projects.map((a) => (same(a, projectId, agentName) ? change(a) : a)) }));
  return {
    projects: [],
    setProjects: (list) => set({ projects: list }),
    addProject: (entry) =>
      set((s) => ({ projects: [...s.projects.filter((a) => !same(a, entry.projectId, entry.agentName)), entry] })),
    removeAgent: (projectId, agentName) => set((s) => ({ projects: s.projects.filter((a) => !same(a, projectId, agentName)) })),
    removeProject: (projectId) => set((s) => ({ projects: s.projects.filter((a) => a.projectId !== projectId) })),
    setSessionId: (projectId, agentName, sessionId) => update(projectId, agentName, (a) => ({ ...a, currentSessionId: sessionId })),
    clearSessionId: (projectId, agentName) =>
      update(projectId, agentName, (a) => {
        const { currentSessionId: _dropped, ...rest } = a;
        return rest;
      }),
    setAgentId: (projectId, agentName, agentId) => update(projectId, agentName, (a) => ({ ...a, agentId })),
  };
});
