// Registering a local agent with the service (or updating the agent the
// service already has under that name) and sending its host configuration.
import { apiFetch, readJson } from "../api/request.ts";
import { errorEnvelope, errorText, extractErrorDetail } from "../api/errorExtraction.ts";
import { settingsStore } from "../platform/settingsStore.ts";
import { heartbeat } from "./heartbeat.ts";
import { localAgentsStore, type LocalAgentRegistration } from "./localAgentsStore.ts";
import { isSignedIn, providerForService } from "./serviceAgents.ts";

export type EnsureAgentResult = { ok: true; agentId: string } | { ok: false; message: string; status?: number; code?: string };

export const kNotSignedInToServer = "Not signed in to the server";
export const kNoAgentId = "Server returned no agent id";
// Shown by the creation screens when registration failed without a service status.
export const kAgentNotRegisteredNotice = "Agent not registered yet — will retry on next start.";

const kDesktopKind = "desktop";

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

const orAbsent = (v: string | undefined): string | undefined => (v ? v : undefined);

export interface ServiceFailure {
  status: number;
  code?: string;
  message: string;
}

// Code and message of a failed reply, from either form of the error envelope;
// a body without a message gives the logged detail (its text, or "HTTP {status}").
export function serviceFailure(status: number, text: string): ServiceFailure {
  let body: unknown = null;
  try {
    body = JSON.parse(text) as unknown;
  } catch {
    body = null;
  }
  const { code, message } = errorEnvelope(body);
  const failure: ServiceFailure = { status, message: message ?? extractErrorDetail(status, text) };
  if (code !== undefined) failure.code = code;
  return failure;
}

async function bodyText(res: Response): Promise<string> {
  try {
    return await res.text();
  } catch {
    return "";
  }
}

function sendHostConfig(agentId: string, agent: LocalAgentRegistration, machineName: string): void {
  apiFetch(`/api/me/agents/${encodeURIComponent(agentId)}/host-config`, {
    method: "PUT",
    body: { machineName: orAbsent(machineName), capability: agent.capability, customCommand: orAbsent(agent.customCommand) },
  }).then(
    (res) => {
      if (!res.ok) console.warn(`[agentSync] host-config for "${agent.agentName}" failed: ${res.status}`);
    },
    (e: unknown) => console.warn("[agentSync] host-config failed:", errorText(e)),
  );
}

export async function ensureAgent(agent: LocalAgentRegistration): Promise<EnsureAgentResult> {
  if (!isSignedIn()) return { ok: false, message: kNotSignedInToServer };
  const machineName = settingsStore.getState().settings.machineName;

  let res: Response;
  try {
    res = await apiFetch("/api/me/agents", {
      method: "POST",
      body: {
        name: agent.agentName,
        instructions: orAbsent(agent.agentInstructions),
        provider: providerForService(agent.agentProvider),
        kind: kDesktopKind,
        machineName: orAbsent(machineName),
        projectId: agent.projectId,
      },
    });
  } catch (e) {
    const message = errorText(e);
    console.warn("[agentSync] ensureAgent failed:", message);
    return { ok: false, message };
  }

  if (!res.ok) {
    const failure = serviceFailure(res.status, await bodyText(res));
    console.warn(`[agentSync] ensureAgent "${agent.agentName}" failed: ${failure.status} ${failure.code ?? ""} ${failure.message}`);
    return { ok: false, ...failure };
  }

  const body = await readJson(res);
  const data = isObject(body) ? body.data : undefined;
  const agentId = isObject(data) && typeof data.id === "string" ? data.id : undefined;
  if (!agentId) return { ok: false, message: kNoAgentId };

  sendHostConfig(agentId, agent, machineName);
  if (agent.agentId !== agentId) localAgentsStore.getState().setAgentId(agent.projectId, agent.agentName, agentId);
  heartbeat(agentId);
  return { ok: true, agentId };
}
