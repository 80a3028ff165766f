// Joining a project by invitation link or token.
import { apiFetch, readJson } from "../../api/request.ts";
import { errorText, extractErrorMessage } from "../../api/errorExtraction.ts";
import { authStore } from "../../session/authStore.ts";
import { settingsStore } from "../../platform/settingsStore.ts";
import { contactsStore } from "../../chat/contactsStore.ts";

const kInvitePath = /\/join\/project\/([A-Za-z0-9_-]+)/;

// The token of a pasted invite link, or the pasted text itself.
export function inviteToken(pasted: string): string {
  const text = pasted.trim();
  return kInvitePath.exec(text)?.[1] ?? text;
}

export type JoinResult = { ok: true; projectId: string | null } | { ok: false; error: string };

export async function joinByInvite(pasted: string): Promise<JoinResult> {
  const token = inviteToken(pasted);
  if (!token) return { ok: false, error: "Please paste an invite link or token." };
  const auth = authStore.getState();
  if (!auth.token) return { ok: false, error: "Not authenticated." };
  let accepted: string | null = null;
  try {
    const res = await apiFetch(`/api/invites/project/${encodeURIComponent(token)}/accept`, { method: "POST" });
    const body = await readJson(res);
    if (!res.ok) return { ok: false, error: extractErrorMessage(body, "Failed to accept invite. It may be expired or invalid.") };
    if (typeof body === "object" && body !== null && typeof (body as { projectId?: unknown }).projectId === "string") accepted = (body as { projectId: string }).projectId;
    await contactsStore.getState().loadFromServer(settingsStore.getState().settings.apiBaseUrl, auth.token);
  } catch (e) {
    return { ok: false, error: `Network error: ${errorText(e)}` };
  }
  const ids = [...contactsStore.getState().contacts.keys()];
  return { ok: true, projectId: accepted !== null && ids.includes(accepted) ? accepted : (ids.at(-1) ?? null) };
}
