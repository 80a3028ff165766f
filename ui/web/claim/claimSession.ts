// Before a claim: the service the page talks to, and whether the stored
// sign-in still stands.
import { apiFetch, currentBaseUrl, readJson } from "../../api/request.ts";
import { loadSettings } from "../../platform/appSettings.ts";
import { DEFAULT_API_URL } from "../../platform/buildConfig.ts";
import { settingsStore } from "../../platform/settingsStore.ts";
import { deleteStoredAuth, readStoredAuth, writeStoredAuth, type StoredAuth } from "../../session/storedAuth.ts";
import { orgStore } from "../../session/orgStore.ts";

export async function resolveBaseUrl(): Promise<string> {
  try {
    const loaded = await loadSettings();
    if (loaded.apiBaseUrl) {
      settingsStore.getState().setSettings(loaded);
      return loaded.apiBaseUrl;
    }
  } catch (e) {
    console.warn("[ClaimPage] loading the settings failed:", e);
  }
  return currentBaseUrl() || DEFAULT_API_URL;
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const text = (v: unknown, kept: string): string => (typeof v === "string" && v !== "" ? v : kept);

// The stored sign-in, checked with the service: refused (401, 403) means
// signed out; any other failure keeps it as it is.
export async function checkedSession(baseUrl: string): Promise<StoredAuth | null> {
  const stored = await readStoredAuth();
  if (!stored) return null;
  let res: Response;
  try {
    res = await apiFetch("/api/auth/me", { baseUrl, auth: { bearer: stored.token } });
  } catch {
    return stored;
  }
  if (res.status === 401 || res.status === 403) {
    await deleteStoredAuth();
    return null;
  }
  if (!res.ok) return stored;
  const me = await readJson(res);
  const fresh = isObject(me) ? { token: stored.token, userId: text(me.userId, stored.userId), username: text(me.username, stored.username) } : stored;
  await writeStoredAuth(fresh);
  return fresh;
}

// The signed-in user's organizations, as the list answers them; none when it fails.
export async function claimableOrgs(baseUrl: string, token: string): Promise<unknown[]> {
  try {
    await orgStore.getState().loadOrgs(baseUrl, token);
  } catch (e) {
    console.warn("[ClaimPage] loading organizations failed:", e);
    return [];
  }
  return orgStore.getState().orgs;
}
