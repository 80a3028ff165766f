// Registering, editing, linking and removing this machine's local agents:
// the store changes around agent sync's `ensureAgent` and `deregisterAgent`.
import { localAgentsStore, type LocalAgentRegistration } from "./localAgentsStore.ts";
import { deregisterAgent, ensureAgent, kAgentNotRegisteredNotice } from "./agentSync.ts";
import type { ProjectContact } from "../chat/contactsStore.ts";

export type Outcome = { kind: "ok" } | { kind: "warning"; message: string } | { kind: "error"; message: string };

const kOk: Outcome = { kind: "ok" };
const kNotRegisteredYet: Outcome = { kind: "warning", message: kAgentNotRegisteredNotice };
const kQuotaExceeded = "QUOTA_EXCEEDED";

export interface AgentDraft {
  agentName: string;
  instructions: string;
  backend: string;
  capability: string;
  customCommand: string;
  projectDir: string;
}

export function buildRegistration(project: Pick<ProjectContact, "id" | "name" | "ablyChannelName">, draft: AgentDraft): LocalAgentRegistration {
  const entry: LocalAgentRegistration = {
    projectId: project.id,
    name: project.name,
    projectDir: draft.backend === "openclaw" ? "" : draft.projectDir.trim(),
    ablyChannelName: project.ablyChannelName,
    agentName: draft.agentName,
    agentInstructions: draft.instructions.trim(),
    agentProvider: draft.backend,
    capability: draft.capability,
  };
  if (draft.backend === "custom") entry.customCommand = draft.customCommand.trim();
  return entry;
}

const release = (agent: LocalAgentRegistration): void => {
  if (agent.agentId) void deregisterAgent(agent.agentId, agent.projectId);
};

// A new registration: kept unless the service refused it.
export async function registerAgent(entry: LocalAgentRegistration): Promise<Outcome> {
  const result = await ensureAgent(entry);
  if (!result.ok && result.status !== undefined) return { kind: "error", message: result.message };
  localAgentsStore.getState().addProject(result.ok ? { ...entry, agentId: result.agentId } : entry);
  return result.ok ? kOk : kNotRegisteredYet;
}

// An edited registration. A rename that the account has no room for releases
// the old agent first and tries again.
export async function saveAgentEdit(old: LocalAgentRegistration, next: LocalAgentRegistration): Promise<Outcome> {
  const store = localAgentsStore.getState();
  const renamed = next.agentName !== old.agentName;
  let result = await ensureAgent(next);
  let oldReleased = false;
  if (!result.ok && result.code === kQuotaExceeded && renamed && old.agentId) {
    store.removeAgent(old.projectId, old.agentName);
    await deregisterAgent(old.agentId, old.projectId);
    oldReleased = true;
    result = await ensureAgent(next);
    if (!result.ok) {
      const { agentId: _released, ...rest } = old;
      store.addProject(rest);
    }
  }
  if (!result.ok && result.status !== undefined) return { kind: "error", message: result.message };
  if (renamed) store.removeAgent(old.projectId, old.agentName);
  store.addProject(result.ok ? { ...next, agentId: result.agentId } : next);
  if (renamed && !oldReleased) release(old);
  return result.ok ? kOk : kNotRegisteredYet;
}

// A registration restored from the service gets its directory on this machine.
export async function linkDirectory(agent: LocalAgentRegistration, directory: string): Promise<Outcome> {
  const linked = { ...agent, projectDir: directory.trim() };
  localAgentsStore.getState().addProject(linked);
  const result = await ensureAgent(linked);
  if (result.ok) return kOk;
  if (result.status !== undefined) return { kind: "error", message: `${agent.agentName} could not be registered: ${result.message}` };
  return kNotRegisteredYet;
}

export function removeRegistration(agent: LocalAgentRegistration): void {
  localAgentsStore.getState().removeAgent(agent.projectId, agent.agentName);
  release(agent);
}

// A project the user left or deleted takes its registrations with it.
export function forgetProjectAgents(projectId: string): void {
  const gone = localAgentsStore.getState().projects.filter((a) => a.projectId === projectId);
  localAgentsStore.getState().removeProject(projectId);
  gone.forEach(release);
}
