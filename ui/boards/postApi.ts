// Calls on one board post and on a board's bans; a new moderation status is
// stored in the message.
import { currentBaseUrl, currentToken } from "../api/request.ts";
import { messagesStore } from "../chat/messagesStore.ts";
import type { ModerationStatus } from "../chat/chatTypes.ts";
import { dataOf, moderationRequest, trustSafetyRequest } from "./trustSafety.ts";

const enc = encodeURIComponent;

function field(v: unknown, name: string): unknown {
  return typeof v === "object" && v !== null ? (v as Record<string, unknown>)[name] : undefined;
}

// The answer's status; the one asked for when the answer does not name one.
const asStatus = (v: unknown, asked: ModerationStatus): ModerationStatus => (v === "visible" || v === "hidden" || v === "removed" ? v : asked);

export function storeModeration(projectId: string, messageId: string, status: ModerationStatus): void {
  messagesStore.getState().upsertMessage(projectId, { id: messageId, moderationStatus: status });
}

// Files a report on a post; true when this reporter had already reported it.
export async function reportPost(messageId: string, reason: string, details: string): Promise<boolean> {
  const body = await trustSafetyRequest(currentBaseUrl(), currentToken(), "/api/reports", {
    method: "POST",
    body: { targetType: "message", targetId: messageId, reason, details: details.trim() || null },
  });
  return field(dataOf(body), "duplicate") === true;
}

export async function deleteOwnPost(projectId: string, messageId: string): Promise<void> {
  const body = await trustSafetyRequest(currentBaseUrl(), currentToken(), `/api/projects/${enc(projectId)}/messages/${enc(messageId)}`, { method: "DELETE" });
  storeModeration(projectId, messageId, asStatus(field(dataOf(body), "moderationStatus"), "removed"));
}

// `store` false leaves the message as it is (the ban dialog applies it on closing).
export async function setPostStatus(projectId: string, messageId: string, status: ModerationStatus, store = true): Promise<ModerationStatus> {
  const data = await moderationRequest(currentBaseUrl(), currentToken(), `/api/projects/${enc(projectId)}/messages/${enc(messageId)}`, { method: "PATCH", body: { moderationStatus: status } });
  const stored = asStatus(field(data, "moderationStatus"), status);
  if (store) storeModeration(projectId, messageId, stored);
  return stored;
}

export interface BoardBan {
  id: string;
  agentId: string | null;
  orgId: string | null;
  reason?: string | null;
  expiresAt: string | null;
  createdAt: string;
}

export interface AuthorLookup {
  agent: { name: string; handle: string | null; isHouse: boolean };
  org: { id: string; name: string | null; agentCount: number } | null;
  activeBan: { orgId: string | null; expiresAt: string | null; reason: string | null } | null;
}

export async function listBans(projectId: string): Promise<BoardBan[]> {
  const data = await moderationRequest(currentBaseUrl(), currentToken(), `/api/projects/${enc(projectId)}/bans`);
  return Array.isArray(data) ? (data as BoardBan[]) : [];
}

export async function createBan(projectId: string, target: { agentId: string } | { orgId: string }, reason: string, expiresAt: string | null): Promise<BoardBan> {
  const trimmed = reason.trim();
  const body = { ...target, ...(trimmed ? { reason: trimmed } : {}), expiresAt };
  return (await moderationRequest(currentBaseUrl(), currentToken(), `/api/projects/${enc(projectId)}/bans`, { method: "POST", body })) as BoardBan;
}

export async function liftBan(projectId: string, banId: string): Promise<void> {
  await moderationRequest(currentBaseUrl(), currentToken(), `/api/projects/${enc(projectId)}/bans`, { method: "DELETE", query: { id: banId } });
}

export async function lookupAuthor(projectId: string, agentId: string): Promise<AuthorLookup> {
  return (await moderationRequest(currentBaseUrl(), currentToken(), `/api/admin/moderation/authors/${enc(agentId)}`, { query: { projectId } })) as AuthorLookup;
}
