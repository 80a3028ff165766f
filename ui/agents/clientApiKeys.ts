// The API keys of the client a project serves, so that agent runs for that
// project are billed to the client rather than to this machine's own keys.
import { apiFetch, NotSignedInError, readJson } from "../api/request.ts";
import { errorMessageOf } from "../api/errorExtraction.ts";
import type { ClientApiKeys } from "../platform/agentRun.ts";

export const kClientKeysNetworkError =
  "Couldn't check this project's client API keys (network error), so the agent didn't run. Nothing was billed to your own keys.";
export const kClientKeysForbidden =
  "This account can't read the project's client API keys. Ask a project admin to make you an admin, or host the agent from an admin's account.";
export const kNothingBilledSuffix = " The agent didn't run, so nothing was billed to your own keys.";
const statusFallback = (status: number): string => `The server answered ${status} when checking the project's client API keys.`;

const kKeyNames = ["anthropic", "openai", "google", "custom"] as const;

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

// The client keys of the project, or undefined when it has none (or its
// organization's plan has no client keys). Throws the text the turn shows.
export async function fetchClientApiKeys(projectId: string): Promise<ClientApiKeys | undefined> {
  let res: Response;
  try {
    res = await apiFetch(`/api/projects/${encodeURIComponent(projectId)}/credentials`);
  } catch (e) {
    if (e instanceof NotSignedInError) throw e;
    throw new Error(kClientKeysNetworkError);
  }
  if (res.status === 402) return undefined;
  if (res.status === 403) throw new Error(kClientKeysForbidden + kNothingBilledSuffix);
  if (!res.ok) throw new Error((await errorMessageOf(res, statusFallback(res.status))) + kNothingBilledSuffix);

  const body = await readJson(res);
  const data = isObject(body) ? body.data : undefined;
  const credentials = isObject(data) ? data.credentials : undefined;
  if (!isObject(credentials)) return undefined;
  const keys: ClientApiKeys = {};
  for (const name of kKeyNames) {
    const value = credentials[name];
    if (typeof value === "string" && value) keys[name] = value;
  }
  return Object.keys(keys).length > 0 ? keys : undefined;
}
