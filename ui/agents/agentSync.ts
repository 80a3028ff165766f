// Keeping the local agents in step with the user's agents on the service:
// the sync after start-up and sign-in, and releasing an agent from a project.
import { apiFetch } from "../api/request.ts";
import { errorText } from "../api/errorExtraction.ts";
import { settingsStore } from "../platform/settingsStore.ts";
import { contactsStore } from "../chat/contactsStore.ts";
import { heartbeat } from "./heartbeat.ts";
import { localAgentsStore, type LocalAgentRegistration } from "./localAgentsStore.ts";
import { matchServiceAgent, needsRegistration } from "./agentMatch.ts";
import { ensureAgent, type EnsureAgentResult } from "./ensureAgent.ts";
import { kActiveStatus, listMyAgents, type ServiceAgent } from "./serviceAgents.ts";

export { ensureAgent, kAgentNotRegisteredNotice, type EnsureAgentResult } from "./ensureAgent.ts";
export { listMyAgents, providerForService, type ServiceAgent } from "./serviceAgents.ts";

export const kMaxSyncTasks = 4;
const kNotFound = 404;

const agentPath = (agentId: string): string => `/api/me/agents/${encodeURIComponent(agentId)}`;

// Releases the agent from the project, and revokes it when neither this
// machine nor any other project uses it any more. A 404 counts as done.
export async function deregisterAgent(agentId: string, projectId: string): Promise<void> {
  try {
    const res = await apiFetch(`${agentPath(agentId)}/assignments`, { method: "DELETE", query: { projectId } });
    if (!res.ok && res.status !== kNotFound) console.warn(`[agentSync] removeAssignment ${agentId}/${projectId} failed: ${res.status}`);
  } catch (e) {
    console.warn("[agentSync] removeAssignment failed:", errorText(e));
  }

  if (localAgentsStore.getState().projects.some((a) => a.agentId === agentId)) return;
  const listed = await listMyAgents();
  if (listed === null) return;
  const agent = listed.find((a) => a.id === agentId);
  if (!agent || agent.status !== kActiveStatus || agent.assignments.length > 0) return;
  try {
    const res = await apiFetch(agentPath(agentId), { method: "DELETE" });
    if (!res.ok && res.status !== kNotFound) console.warn(`[agentSync] revoke ${agentId} failed: ${res.status}`);
  } catch (e) {
    console.warn("[agentSync] revoke failed:", errorText(e));
  }
}

const sameEntry = (a: LocalAgentRegistration, projectId: string, agentName: string): boolean => a.projectId === projectId && a.agentName === agentName;

// One local agent, read from the store when its turn comes (another sync or
// a screen may have changed it since the list was taken).
async function syncOne(projectId: string, agentName: string, listed: readonly ServiceAgent[]): Promise<void> {
  const local = localAgentsStore.getState().projects.find((a) => sameEntry(a, projectId, agentName));
  if (!local) return;
  const orgId = contactsStore.getState().contacts.get(projectId)?.orgId ?? null;
  const match = matchServiceAgent(local, listed, orgId);

  let result: EnsureAgentResult;
  if (!match) {
    result = await ensureAgent(local);
  } else {
    if (match.id !== local.agentId) localAgentsStore.getState().setAgentId(projectId, agentName, match.id);
    if (!needsRegistration(match, local, settingsStore.getState().settings.machineName)) {
      heartbeat(match.id);
      return;
    }
    result = await ensureAgent({ ...local, agentId: match.id });
  }
  if (!result.ok) throw new Error(result.message);
}

// Runs the tasks in order with at most `limit` under way; every task runs
// whatever the others do.
export async function runLimited(tasks: ReadonlyArray<() => Promise<void>>, limit: number): Promise<void> {
  let next = 0;
  const worker = async (): Promise<void> => {
    while (next < tasks.length) {
      const task = tasks[next++];
      if (task) await task();
    }
  };
  await Promise.all(Array.from({ length: Math.min(limit, tasks.length) }, worker));
}

export async function syncAgents(): Promise<void> {
  const locals = localAgentsStore.getState().projects;
  if (locals.length === 0) return;
  const listed = await listMyAgents();
  if (listed === null) return;
  const tasks = locals.map(({ projectId, agentName }) => async (): Promise<void> => {
    try {
      await syncOne(projectId, agentName, listed);
    } catch (e) {
      console.warn(`[agentSync] sync of "${agentName}" failed:`, errorText(e));
    }
  });
  await runLimited(tasks, kMaxSyncTasks);
}
