// The project calls of the main window and the chat window: create, rename,
// and the member list. Each answers a result; the texts are the screens' own.
import { apiFetch, readJson, NotSignedInError } from "../api/request.ts";
import { errorText, extractErrorMessage } from "../api/errorExtraction.ts";
import { contactFromServer, contactsStore } from "./contactsStore.ts";

export type ProjectResult<T> = { ok: true; value: T } | { ok: false; error: string };

export interface ProjectMember {
  userId: string;
  username: string;
  role: string;
}

export const kNotAuthenticated = "Not authenticated.";
const networkError = (e: unknown): string => `Network error: ${errorText(e)}`;
const enc = encodeURIComponent;

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

// One call: no sign-in, no reply and a failed reply each become the error text.
async function call<T>(path: string, init: { method?: "POST" | "PATCH"; body?: object }, failure: (status: number) => string, read: (body: unknown) => T): Promise<ProjectResult<T>> {
  let res: Response;
  try {
    res = await apiFetch(path, init);
  } catch (e) {
    return { ok: false, error: e instanceof NotSignedInError ? kNotAuthenticated : networkError(e) };
  }
  const body = await readJson(res);
  if (!res.ok) return { ok: false, error: extractErrorMessage(body, failure(res.status)) };
  return { ok: true, value: read(body) };
}

export async function createProject(name: string, description: string, orgId: string | null): Promise<ProjectResult<{ id: string; name: string }>> {
  const body: Record<string, string> = { name: name.trim() };
  if (description.trim()) body.description = description.trim();
  if (orgId) body.orgId = orgId;
  const result = await call("/api/projects", { method: "POST", body }, () => "Failed to create project.", (reply) => (isObject(reply) && isObject(reply.project) ? reply.project : null));
  if (!result.ok) return result;
  if (!result.value) return { ok: false, error: "Failed to create project." };
  const p = result.value;
  const entry = contactFromServer({ ...p, role: "admin", memberCount: 1, orgId: p.orgId ?? orgId }, undefined);
  contactsStore.getState().upsertContact(entry);
  return { ok: true, value: { id: entry.id, name: entry.name } };
}

export async function renameProject(projectId: string, name: string, description: string): Promise<ProjectResult<null>> {
  const trimmed = description.trim();
  const result = await call(`/api/projects/${enc(projectId)}`, { method: "PATCH", body: { name: name.trim(), description: trimmed || null } }, (status) => `Failed to save (${status}).`, () => null);
  if (!result.ok) return result;
  const current = contactsStore.getState().contacts.get(projectId);
  if (current) contactsStore.getState().upsertContact({ ...current, name: name.trim(), description: trimmed || null });
  return result;
}

export async function loadMembers(projectId: string): Promise<ProjectResult<ProjectMember[]>> {
  return call(`/api/projects/${enc(projectId)}/members`, {}, (status) => `Failed to load members (${status}).`, (body) =>
    isObject(body) && Array.isArray(body.members) ? (body.members.filter(isObject) as unknown as ProjectMember[]) : [],
  );
}

// The username of the added member, as the service spells it.
export async function addMember(projectId: string, username: string): Promise<ProjectResult<string>> {
  return call(`/api/projects/${enc(projectId)}/members`, { method: "POST", body: { username } }, () => "Failed to add member.", (body) =>
    isObject(body) && isObject(body.member) && typeof body.member.username === "string" ? body.member.username : username,
  );
}
