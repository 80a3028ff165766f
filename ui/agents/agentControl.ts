// The service's order, on a project channel, to drop a local agent that it
// has deregistered.
import { errorText } from "../api/errorExtraction.ts";
import { authStore } from "../session/authStore.ts";
import type { RealtimeMessage } from "../realtime/realtimeTypes.ts";
import { sameAgentName } from "./agentNames.ts";
import { localAgentsStore, type LocalAgentRegistration } from "./localAgentsStore.ts";
import { saveLocalAgents } from "./storedLocalAgents.ts";

export const kAgentControlMessage = "agent-control";
const kDeregisterAction = "deregister";

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

const strOrUndefined = (v: unknown): string | undefined => (typeof v === "string" && v !== "" ? v : undefined);

// The local agent is the one named by the message: by id when both carry
// one, else by name.
export function isNamedBy(agent: LocalAgentRegistration, agentId: string | undefined, agentName: string | undefined): boolean {
  if (agent.agentId && agentId) return agent.agentId === agentId;
  return agentName !== undefined && sameAgentName(agent.agentName, agentName);
}

// Removes the local agents of the project that the message deregisters and
// returns them. Only the service may order this: a message that carries a
// client id was published by some member's client and is ignored.
export function handleAgentControl(projectId: string, message: RealtimeMessage): LocalAgentRegistration[] {
  if (message.name !== kAgentControlMessage || message.clientId) return [];
  const data = message.data;
  if (!isObject(data) || data.action !== kDeregisterAction) return [];
  const agentId = strOrUndefined(data.agentId);
  const agentName = strOrUndefined(data.agentName);

  const store = localAgentsStore.getState();
  const removed = store.projects.filter((a) => a.projectId === projectId && isNamedBy(a, agentId, agentName));
  for (const agent of removed) {
    console.info(`[useAbly] agent "${agent.agentName}" was deregistered by the server; removing local registration`);
    store.removeAgent(agent.projectId, agent.agentName);
  }
  const { userId } = authStore.getState();
  if (removed.length > 0 && userId) {
    saveLocalAgents(localAgentsStore.getState().projects, userId).catch((e: unknown) => console.error("[useAbly] saving local agents failed:", errorText(e)));
  }
  return removed;
}
