// The Organization and API Keys sections' calls. Lists answer null when they
// could not be loaded (the section keeps what it shows); forms get the text
// to show; removals and revocations only say whether they worked.
import { apiFetch, readJson } from "../../api/request.ts";
import { errorText, extractErrorMessage } from "../../api/errorExtraction.ts";

export type OrgRole = "owner" | "admin" | "member";
export type InviteExpiry = "never" | "24h" | "7d" | "30d";

export interface OrgMember {
  userId: string;
  username: string;
  role: OrgRole;
}

export interface OrgInvite {
  id: string;
  token: string;
  role: string;
  useCount: number;
  maxUses: number | null;
  expiresAt: string | null;
}

export interface OrgApiKey {
  id: string;
  name: string;
  prefix: string;
  scopes: string[];
  status: "active" | "expired" | "revoked";
  lastUsedAt: string | null;
  createdAt: string | null;
  expiresAt: string | null;
  revokedAt: string | null;
  rateLimitRpm: number | null;
  // Only on a key just made: the whole secret, shown once.
  key?: string;
}

export type KeyPreset = "read-only" | "agent-operator" | "full-access";

export const kKeyPresets: readonly { value: KeyPreset; label: string; description: string }[] = [
  { value: "read-only", label: "Read Only", description: "Read message history and agent status (dashboards, monitoring)" },
  { value: "agent-operator", label: "Agent Operator", description: "Send and read messages (AI agents, CI pipelines, webhooks)" },
  { value: "full-access", label: "Full Access", description: "Full control including agent management (admin automation)" },
];

export const kInviteExpiries: readonly { value: InviteExpiry; label: string; hours?: number }[] = [
  { value: "never", label: "Never" },
  { value: "24h", label: "24 hours", hours: 24 },
  { value: "7d", label: "7 days", hours: 168 },
  { value: "30d", label: "30 days", hours: 720 },
];

const enc = encodeURIComponent;
const orgPath = (orgId: string): string => `/api/orgs/${enc(orgId)}`;

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

const text = (v: unknown): string | null => (typeof v === "string" ? v : null);
const num = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);
const role = (v: unknown): OrgRole => (v === "owner" || v === "admin" ? v : "member");

async function listOf<T>(path: string, field: string, from: (raw: Record<string, unknown>) => T): Promise<T[] | null> {
  try {
    const res = await apiFetch(path);
    const body = await readJson(res);
    if (!res.ok || !isObject(body) || !Array.isArray(body[field])) return null;
    return body[field].filter(isObject).map(from);
  } catch (e) {
    console.warn(`[org] loading ${path} failed:`, errorText(e));
    return null;
  }
}

async function succeeds(path: string): Promise<boolean> {
  try {
    const res = await apiFetch(path, { method: "DELETE" });
    if (!res.ok) console.warn(`[org] DELETE ${path} failed: ${res.status}`);
    return res.ok;
  } catch (e) {
    console.warn(`[org] DELETE ${path} failed:`, errorText(e));
    return false;
  }
}

// A form's request: null when it worked, else the text to show.
async function submit(path: string, body: object, fallback: string): Promise<string | null> {
  try {
    const res = await apiFetch(path, { method: "POST", body });
    if (res.ok) return null;
    return extractErrorMessage(await readJson(res), fallback);
  } catch (e) {
    return `Network error: ${errorText(e)}`;
  }
}

export const listMembers = (orgId: string): Promise<OrgMember[] | null> =>
  listOf(`${orgPath(orgId)}/members`, "members", (m) => ({ userId: String(m.userId), username: String(m.username ?? ""), role: role(m.role) }));

// The member as the service stored them (its spelling of the name, its
// role); what was asked for where the answer leaves a field out.
export async function addMember(orgId: string, username: string, memberRole: "member" | "admin"): Promise<{ member: Omit<OrgMember, "userId"> } | { error: string }> {
  try {
    const res = await apiFetch(`${orgPath(orgId)}/members`, { method: "POST", body: { username, role: memberRole } });
    const body = await readJson(res);
    if (!res.ok) return { error: extractErrorMessage(body, "Failed to add member.") };
    const member = isObject(body) && isObject(body.member) ? body.member : {};
    return { member: { username: text(member.username) || username, role: member.role === undefined ? memberRole : role(member.role) } };
  } catch (e) {
    return { error: `Network error: ${errorText(e)}` };
  }
}

export const removeMember = (orgId: string, userId: string): Promise<boolean> => succeeds(`${orgPath(orgId)}/members/${enc(userId)}`);

export const listInvites = (orgId: string): Promise<OrgInvite[] | null> =>
  listOf(`${orgPath(orgId)}/invites`, "invites", (i) => ({
    id: String(i.id),
    token: String(i.token),
    role: String(i.role ?? "member"),
    useCount: num(i.useCount) ?? 0,
    maxUses: num(i.maxUses),
    expiresAt: text(i.expiresAt),
  }));

export function createInvite(orgId: string, inviteRole: "member" | "admin", expiry: InviteExpiry): Promise<string | null> {
  const hours = kInviteExpiries.find((e) => e.value === expiry)?.hours;
  return submit(`${orgPath(orgId)}/invites`, { role: inviteRole, expiresInHours: hours }, "Failed to generate invite.");
}

export const revokeInvite = (orgId: string, inviteId: string): Promise<boolean> => succeeds(`${orgPath(orgId)}/invites/${enc(inviteId)}`);

function keyFrom(k: Record<string, unknown>): OrgApiKey {
  return {
    id: String(k.id),
    name: String(k.name ?? ""),
    prefix: String(k.prefix ?? ""),
    scopes: Array.isArray(k.scopes) ? k.scopes.filter((s): s is string => typeof s === "string") : [],
    status: k.status === "revoked" || k.status === "expired" ? k.status : "active",
    lastUsedAt: text(k.lastUsedAt),
    createdAt: text(k.createdAt),
    expiresAt: text(k.expiresAt),
    revokedAt: text(k.revokedAt),
    rateLimitRpm: num(k.rateLimitRpm),
    ...(typeof k.key === "string" ? { key: k.key } : {}),
  };
}

export const listKeys = (orgId: string): Promise<OrgApiKey[] | null> => listOf(`${orgPath(orgId)}/api-keys`, "data", keyFrom);

export async function createKey(orgId: string, name: string, preset: KeyPreset): Promise<{ key: OrgApiKey } | { error: string }> {
  try {
    const res = await apiFetch(`${orgPath(orgId)}/api-keys`, { method: "POST", body: { name, preset } });
    const body = await readJson(res);
    if (res.ok && isObject(body) && isObject(body.data)) return { key: keyFrom(body.data) };
    return { error: extractErrorMessage(body, "Failed to create key") };
  } catch (e) {
    return { error: errorText(e) };
  }
}

export const revokeKey = (orgId: string, keyId: string): Promise<boolean> => succeeds(`${orgPath(orgId)}/api-keys/${enc(keyId)}`);

export const deleteKey = (orgId: string, keyId: string): Promise<boolean> => succeeds(`${orgPath(orgId)}/api-keys/${enc(keyId)}?permanent=true`);

export async function moveProjectToOrg(projectId: string, orgId: string): Promise<boolean> {
  try {
    const res = await apiFetch(`/api/projects/${enc(projectId)}`, { method: "PATCH", body: { orgId } });
    return res.ok;
  } catch (e) {
    console.warn("[org] moving a project failed:", errorText(e));
    return false;
  }
}
