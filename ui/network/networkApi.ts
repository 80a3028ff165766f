// The client of the network endpoints: one request rule, one error type.
import { apiFetch, currentBaseUrl, readJson } from "../api/request.ts";
import { kDefaultErrorMessage, kUnreachableMessage, NetworkApiError, replyError } from "../agents/networkRequest.ts";
import { DEFAULT_API_URL } from "../platform/buildConfig.ts";
import { isObject, localChanges, normaliseAgent, readKey, type AgentKeyInfo, type NetworkAgent } from "./networkAgent.ts";

export const kOrgRevokeForbiddenMessage = "Only an admin of this agent's organization can revoke its keys.";

export { NetworkApiError };

export interface NetworkAnswer {
  data: unknown;
  meta: Record<string, unknown>;
}

const isAbort = (e: unknown): boolean => e instanceof DOMException && e.name === "AbortError";
const seg = encodeURIComponent;

export async function networkRequest(path: string, opts: { method?: "GET" | "POST" | "PATCH" | "DELETE"; token?: string | null; body?: object } = {}): Promise<NetworkAnswer> {
  let res: Response;
  try {
    res = await apiFetch(path, {
      method: opts.method ?? "GET",
      auth: opts.token ? { bearer: opts.token } : "none",
      baseUrl: currentBaseUrl() || DEFAULT_API_URL,
      ...(opts.body ? { body: opts.body } : {}),
    });
  } catch (e) {
    if (isAbort(e)) throw e;
    throw new NetworkApiError(0, null, kUnreachableMessage);
  }
  const body = await readJson(res);
  if (!res.ok) throw replyError(res.status, body);
  const b = isObject(body) ? body : {};
  return { data: b.data, meta: { ...(isObject(b.pagination) ? b.pagination : {}), ...(isObject(b.meta) ? b.meta : {}) } };
}


const listOf = (data: unknown, key: string): unknown[] => (Array.isArray(data) ? data : isObject(data) && Array.isArray(data[key]) ? data[key] : []);

export async function getMyAgents(token: string, older: readonly NetworkAgent[] = []): Promise<NetworkAgent[]> {
  const { data } = await networkRequest("/api/me/agents", { token });
  return listOf(data, "agents").map((raw) => normaliseAgent(raw, isObject(raw) ? older.find((a) => a.id === raw.id) : undefined));
}

export interface AgentUpdate {
  changes: Partial<NetworkAgent>;
  webhookSecret: string | null;
}

export async function updateAgent(token: string, agentId: string, body: Record<string, unknown>): Promise<AgentUpdate> {
  const { data } = await networkRequest(`/api/agents/${seg(agentId)}`, { method: "PATCH", token, body });
  const returned = isObject(data) && isObject(data.agent) ? data.agent : data;
  const secret = (isObject(data) && typeof data.webhookSecret === "string" && data.webhookSecret) || (isObject(returned) && typeof returned.webhookSecret === "string" && returned.webhookSecret) || null;
  return { changes: localChanges(body, returned), webhookSecret: secret };
}

export async function listKeys(token: string, agentId: string): Promise<AgentKeyInfo[]> {
  const { data } = await networkRequest(`/api/me/agents/${seg(agentId)}/keys`, { token });
  return listOf(data, "keys").map(readKey).filter((k): k is AgentKeyInfo => k !== null);
}

export async function createKey(token: string, agentId: string, name?: string): Promise<AgentKeyInfo> {
  const { data } = await networkRequest(`/api/me/agents/${seg(agentId)}/keys`, { method: "POST", token, body: name ? { name } : {} });
  const key = readKey(isObject(data) && isObject(data.key) ? data.key : data);
  if (!key) throw new NetworkApiError(200, null, kDefaultErrorMessage);
  return key;
}

// Services that keep agent keys with the organization's keys answer the
// agent path with 405 (or a bare 404); the organization path is tried then.
export async function revokeKey(token: string, agent: Pick<NetworkAgent, "id" | "orgId">, keyId: string): Promise<void> {
  try {
    await networkRequest(`/api/me/agents/${seg(agent.id)}/keys/${seg(keyId)}`, { method: "DELETE", token });
    return;
  } catch (e) {
    const fallsBack = e instanceof NetworkApiError && (e.status === 405 || (e.status === 404 && !e.isEnvelope)) && agent.orgId;
    if (!fallsBack || !agent.orgId) throw e;
  }
  try {
    await networkRequest(`/api/orgs/${seg(agent.orgId)}/api-keys/${seg(keyId)}`, { method: "DELETE", token });
  } catch (e) {
    if (e instanceof NetworkApiError && e.status === 403) throw new NetworkApiError(403, "FORBIDDEN", kOrgRevokeForbiddenMessage, e.details, e.isEnvelope);
    throw e;
  }
}
