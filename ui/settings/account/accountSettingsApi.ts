// The account section's own calls: the e-mail address and the password.
// Each answers the text to show on failure.
import { apiFetch, readJson } from "../../api/request.ts";
import { errorText, extractErrorMessage } from "../../api/errorExtraction.ts";
import { authStore } from "../../session/authStore.ts";

export const kNotAuthenticated = "Not authenticated.";

export type FormResult<T> = { ok: true; value: T } | { ok: false; error: string };

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

async function post<T>(path: string, body: object, fallback: string, read: (reply: Record<string, unknown>) => T): Promise<FormResult<T>> {
  if (!authStore.getState().token) return { ok: false, error: kNotAuthenticated };
  try {
    const res = await apiFetch(path, { method: "POST", body });
    const reply = await readJson(res);
    if (!res.ok) return { ok: false, error: extractErrorMessage(reply, fallback) };
    return { ok: true, value: read(isObject(reply) ? reply : {}) };
  } catch (e) {
    return { ok: false, error: `Network error: ${errorText(e)}` };
  }
}

export async function fetchEmail(): Promise<string> {
  const res = await apiFetch("/api/auth/me");
  if (!res.ok) throw new Error(`GET /api/auth/me ${res.status}`);
  const body = await readJson(res);
  return isObject(body) && typeof body.email === "string" ? body.email : "";
}

export function updateEmail(email: string): Promise<FormResult<string>> {
  const trimmed = email.trim();
  return post("/api/auth/update-email", { email: trimmed }, "Failed to update email.", (r) => (typeof r.email === "string" ? r.email : trimmed));
}

// The new session token, when the service hands one out.
export function changePassword(currentPassword: string, newPassword: string): Promise<FormResult<string | null>> {
  return post("/api/auth/change-password", { currentPassword, newPassword }, "Failed to change password.", (r) => (typeof r.token === "string" && r.token ? r.token : null));
}
