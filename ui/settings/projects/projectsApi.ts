// The project list's calls: invitation links, leaving, deleting, and an
// organization admin joining. Only link creation reports why it failed.
import { apiFetch, readJson } from "../../api/request.ts";
import { errorText, extractErrorMessage } from "../../api/errorExtraction.ts";
import { authStore } from "../../session/authStore.ts";

export type InviteRole = "member" | "admin" | "observer";

export interface InviteLink {
  id: string;
  token: string;
  role: InviteRole;
  useCount: number;
  maxUses: number | null;
  expiresAt: string | null;
}

const enc = encodeURIComponent;
const projectPath = (projectId: string): string => `/api/projects/${enc(projectId)}`;

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

function inviteFrom(raw: Record<string, unknown>): InviteLink {
  return {
    id: String(raw.id),
    token: String(raw.token),
    role: raw.role === "admin" || raw.role === "observer" ? raw.role : "member",
    useCount: typeof raw.useCount === "number" ? raw.useCount : 0,
    maxUses: typeof raw.maxUses === "number" ? raw.maxUses : null,
    expiresAt: typeof raw.expiresAt === "string" ? raw.expiresAt : null,
  };
}

// Whether the call succeeded; a failure of any kind is logged only.
async function succeeds(path: string, method: "POST" | "DELETE", body?: object): Promise<boolean> {
  try {
    const res = await apiFetch(path, { method, body });
    if (!res.ok) console.warn(`[projects] ${method} ${path} failed: ${res.status}`);
    return res.ok;
  } catch (e) {
    console.warn(`[projects] ${method} ${path} failed:`, errorText(e));
    return false;
  }
}

export async function listInvites(projectId: string): Promise<InviteLink[]> {
  try {
    const res = await apiFetch(`${projectPath(projectId)}/invites`);
    const body = await readJson(res);
    if (!res.ok || !isObject(body) || !Array.isArray(body.invites)) return [];
    return body.invites.filter(isObject).map(inviteFrom);
  } catch (e) {
    console.warn("[projects] loading invite links failed:", errorText(e));
    return [];
  }
}

// null on success, else the text to show.
export async function createInvite(projectId: string, role: InviteRole): Promise<string | null> {
  try {
    const res = await apiFetch(`${projectPath(projectId)}/invites`, { method: "POST", body: { role } });
    if (res.ok) return null;
    return extractErrorMessage(await readJson(res), "Failed to generate invite.");
  } catch (e) {
    return `Network error: ${errorText(e)}`;
  }
}

export const revokeInvite = (projectId: string, inviteId: string): Promise<boolean> => succeeds(`${projectPath(projectId)}/invites/${enc(inviteId)}`, "DELETE");

export function leaveProject(projectId: string): Promise<boolean> {
  const userId = authStore.getState().userId;
  return userId ? succeeds(`${projectPath(projectId)}/members/${enc(userId)}`, "DELETE") : Promise.resolve(false);
}

export const deleteProject = (projectId: string): Promise<boolean> => succeeds(projectPath(projectId), "DELETE");

export function joinProject(projectId: string): Promise<boolean> {
  const username = authStore.getState().username;
  return username ? succeeds(`${projectPath(projectId)}/members`, "POST", { username, role: "member" }) : Promise.resolve(false);
}
