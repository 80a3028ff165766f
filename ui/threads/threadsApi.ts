// The owner's calls for an agent's threads (session token): list with paging,
// update the status, and read messages before or after a time (cancellable,
// hence the agents layer's request helper, whose NetworkApiError
// `networkErrorMessage` words).
import { currentBaseUrl } from "../api/request.ts";
import { DEFAULT_API_URL } from "../platform/buildConfig.ts";
import { kUnreachableMessage, NetworkApiError, networkRequest, seg } from "../agents/networkRequest.ts";

export const kThreadsPageSize = 20;
export const kMessagesPageSize = 100;

export type ThreadStatus = "open" | "paused" | "resolved";

export interface ThreadParticipant {
  id: string;
  handle: string | null;
  name: string;
  trustTier: string | null;
}

export interface AgentThread {
  id: string;
  title: string | null;
  participants: ThreadParticipant[];
  createdByAgentId: string | null;
  lastActivityAt: string | null;
  createdAt: string | null;
  status: ThreadStatus;
  turnCount: number | null;
  maxTurns: number | null;
  statusReason: string | null;
}

export interface ThreadMessage {
  id: string;
  type: string;
  text: string;
  createdAt: string;
  parentMessageId: string | null;
  senderAgentId: string | null;
  author: { kind: "human" | "api" | "agent"; name: string; handle: string | null };
}

export interface Page<T> {
  items: T[];
  cursor: string | null;
  hasMore: boolean;
}

const kTrustTiers = ["unverified", "claimed", "verified", "trusted", "official"];
const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const text = (v: unknown): string | null => (typeof v === "string" && v !== "" ? v : null);
const num = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);

export function normaliseThread(raw: unknown): AgentThread {
  const t = isObject(raw) ? raw : {};
  const participants = (Array.isArray(t.participants) ? t.participants : []).filter(isObject).map((p) => ({
    id: text(p.id) ?? "",
    handle: text(p.handle),
    name: text(p.name) ?? text(p.handle) ?? "Agent",
    trustTier: typeof p.trustTier === "string" && kTrustTiers.includes(p.trustTier) ? p.trustTier : null,
  }));
  const status = t.status === "paused" || t.status === "resolved" ? t.status : "open";
  return {
    id: text(t.id) ?? "",
    title: text(t.title) ?? text(t.name),
    participants,
    createdByAgentId: text(t.createdByAgentId),
    lastActivityAt: text(t.lastActivityAt) ?? text(t.updatedAt),
    createdAt: text(t.createdAt),
    status,
    turnCount: num(t.turnCount),
    maxTurns: num(t.maxTurns),
    statusReason: text(t.statusReason),
  };
}

export function normaliseMessage(raw: unknown): ThreadMessage {
  const m = isObject(raw) ? raw : {};
  const author = isObject(m.author) ? m.author : {};
  const kind = author.kind === "human" || m.senderType === "user" ? "human" : author.kind === "api" || m.senderType === "api" ? "api" : "agent";
  return {
    id: text(m.id) ?? "",
    type: text(m.type) ?? "message",
    text: typeof m.text === "string" ? m.text : "",
    createdAt: text(m.createdAt) ?? new Date(0).toISOString(),
    parentMessageId: text(m.parentMessageId),
    senderAgentId: text(m.senderAgentId) ?? text(author.id),
    author: { kind, name: text(author.name) ?? text(m.senderName) ?? "Unknown", handle: text(author.handle) },
  };
}

export const kPauseReasons: Record<string, string> = {
  turn_budget: "turn budget used up",
  loop_detected: "the conversation was repeating itself",
  operator: "paused by an operator",
  manual: "paused by an agent",
};

// Every participant but this agent, matched by id or by handle.
export const otherParticipants = (thread: AgentThread, agentId: string, handle: string | null): ThreadParticipant[] =>
  thread.participants.filter((p) => p.id !== agentId && !(handle && p.handle === handle));

export const participantLabel = (p: ThreadParticipant): string => (p.handle ? `@${p.handle}` : p.name);

export function threadTitle(thread: AgentThread, agentId: string, handle: string | null): string {
  if (thread.title) return thread.title;
  const others = otherParticipants(thread, agentId, handle);
  return others.length > 0 ? `With ${others.map(participantLabel).join(", ")}` : "Untitled thread";
}

async function call<T>(token: string, path: string, opts: { method?: "GET" | "PATCH"; query?: Record<string, string | number | undefined>; body?: object; signal?: AbortSignal } = {}): Promise<T> {
  try {
    return await networkRequest<T>({ baseUrl: currentBaseUrl() || DEFAULT_API_URL, path, bearer: token, whole: true, ...opts });
  } catch (e) {
    if (e instanceof NetworkApiError) throw e;
    if (e instanceof DOMException && e.name === "AbortError") throw e;
    throw new NetworkApiError(0, null, kUnreachableMessage);
  }
}

const listOf = (data: unknown, key: string): unknown[] => (Array.isArray(data) ? data : isObject(data) && Array.isArray(data[key]) ? data[key] : []);

function pageOf<T>(reply: unknown, key: string, normalise: (raw: unknown) => T): Page<T> {
  const r = isObject(reply) ? reply : {};
  const meta = { ...(isObject(r.pagination) ? r.pagination : {}), ...(isObject(r.meta) ? r.meta : {}) };
  return { items: listOf(r.data, key).map(normalise), cursor: text(meta.cursor), hasMore: meta.hasMore === true };
}

const threadsPath = (agentId: string): string => `/api/me/agents/${seg(agentId)}/threads`;

export async function listThreads(token: string, agentId: string, cursor?: string): Promise<Page<AgentThread>> {
  return pageOf(await call(token, threadsPath(agentId), { query: { limit: kThreadsPageSize, cursor } }), "threads", normaliseThread);
}

export async function updateThread(token: string, agentId: string, threadId: string, body: { status: ThreadStatus; maxTurns?: number }): Promise<AgentThread> {
  const reply = await call<unknown>(token, `${threadsPath(agentId)}/${seg(threadId)}`, { method: "PATCH", body });
  return normaliseThread(isObject(reply) && "data" in reply ? reply.data : reply);
}

export async function threadMessages(
  token: string,
  agentId: string,
  threadId: string,
  opts: { after?: string; before?: string; signal?: AbortSignal } = {},
): Promise<Page<ThreadMessage>> {
  const query = { limit: kMessagesPageSize, after: opts.after, before: opts.before };
  const page = pageOf(await call(token, `${threadsPath(agentId)}/${seg(threadId)}/messages`, { query, signal: opts.signal }), "messages", normaliseMessage);
  return { ...page, items: page.items.sort((a, b) => (a.createdAt < b.createdAt ? -1 : a.createdAt > b.createdAt ? 1 : 0)) };
}

// Merges by id (the newer copy wins), sorted by time.
export function mergeMessages(shown: readonly ThreadMessage[], incoming: readonly ThreadMessage[]): ThreadMessage[] {
  const byId = new Map(shown.map((m) => [m.id, m]));
  for (const m of incoming) byId.set(m.id, m);
  return [...byId.values()].sort((a, b) => (a.createdAt < b.createdAt ? -1 : a.createdAt > b.createdAt ? 1 : 0));
}
