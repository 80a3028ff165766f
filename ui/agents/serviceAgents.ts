// The user's agents as the service lists them, and the signed-in state that
// agent sync needs before it sends anything.
import { apiFetch, readJson } from "../api/request.ts";
import { errorText } from "../api/errorExtraction.ts";
import { settingsStore } from "../platform/settingsStore.ts";
import { authStore } from "../session/authStore.ts";

export interface ServiceAgent {
  id: string;
  name: string;
  status: string;
  assignments: Array<{ projectId: string }>;
  orgId: string | null;
  instructions: string | null;
  provider: string | null;
  machineName: string | null;
}

export const kActiveStatus = "active";

const kServiceProviders: readonly string[] = ["claude", "codex", "gemini", "openai", "google", "openclaw", "custom"];
const kFallbackProvider = "custom";

// A local provider the service does not know (or none) is sent as "custom".
export function providerForService(provider: string | undefined): string {
  return provider && kServiceProviders.includes(provider) ? provider : kFallbackProvider;
}

export function isSignedIn(): boolean {
  return Boolean(authStore.getState().token && settingsStore.getState().settings.apiBaseUrl);
}

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

const strOrNull = (v: unknown): string | null => (typeof v === "string" ? v : null);

// One listed agent; entries without an id are of no use to the sync.
export function serviceAgentFrom(raw: unknown): ServiceAgent | null {
  if (!isObject(raw) || typeof raw.id !== "string") return null;
  const assignments = Array.isArray(raw.assignments)
    ? raw.assignments.filter(isObject).flatMap((a) => (typeof a.projectId === "string" ? [{ projectId: a.projectId }] : []))
    : [];
  return {
    id: raw.id,
    name: typeof raw.name === "string" ? raw.name : "",
    status: typeof raw.status === "string" ? raw.status : "",
    assignments,
    orgId: strOrNull(raw.orgId),
    instructions: strOrNull(raw.instructions),
    provider: strOrNull(raw.provider),
    machineName: strOrNull(raw.machineName),
  };
}

// The user's agents; null when not signed in or when the service did not
// answer with them.
export async function listMyAgents(): Promise<ServiceAgent[] | null> {
  if (!isSignedIn()) return null;
  try {
    const res = await apiFetch("/api/me/agents");
    if (!res.ok) {
      console.warn(`[agentSync] listMyAgents failed: ${res.status}`);
      return null;
    }
    const body = await readJson(res);
    const data = isObject(body) ? body.data : undefined;
    if (!Array.isArray(data)) return [];
    return data.flatMap((raw) => serviceAgentFrom(raw) ?? []);
  } catch (e) {
    console.warn("[agentSync] listMyAgents failed:", errorText(e));
    return null;
  }
}
