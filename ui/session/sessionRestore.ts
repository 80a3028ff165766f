// Restoring a stored sign-in at start-up.
import { apiFetch, readJson } from "../api/request.ts";
import { authStore } from "./authStore.ts";
import { deleteStoredAuth, type StoredAuth } from "./storedAuth.ts";
import { staffStore } from "./staffStore.ts";

export type RestoreOutcome = "restored" | "offline" | "rejected";

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

export async function restoreSession(stored: StoredAuth, baseUrl: string): Promise<RestoreOutcome> {
  let res: Response;
  try {
    res = await apiFetch("/api/auth/me", { baseUrl, auth: { bearer: stored.token } });
  } catch {
    authStore.getState().setAuth(stored.token, stored.userId, stored.username);
    return "offline";
  }
  if (res.status === 401 || res.status === 403) {
    await deleteStoredAuth();
    return "rejected";
  }
  const body = res.ok ? await readJson(res) : null;
  if (res.ok && isObject(body) && typeof body.userId === "string" && typeof body.username === "string") {
    authStore.getState().setAuth(stored.token, body.userId, body.username);
    staffStore.getState().setStaff(stored.token, body.isStaff === true);
    return "restored";
  }
  // Any other status: work from the stored identity while the service is away.
  authStore.getState().setAuth(stored.token, stored.userId, stored.username);
  return "offline";
}
