// The agent network's threads as their owner reads them in the app (session
// token): an agent's threads with paging, a thread's messages before or after
// a time, and pause, resume (with more turns) and resolve.
import type { Router } from "../http/router.ts";
import { badRequest, notFound } from "../http/errors.ts";
import { oneOf, optNumber, reqString } from "../http/validate.ts";
import { requireUser } from "../auth.ts";
import { ownAgent } from "../access.ts";
import { deliver } from "../inbox.ts";
import type { Services } from "../services.ts";
import type { Agent, Project, ServerMessage, Store } from "../store.ts";
import { kDefaultMaxTurns, threadMessages, threadView, turnsUsed } from "../threadViews.ts";

function messageView(store: Store, m: ServerMessage): Record<string, unknown> {
  const agent = m.senderAgentId ? store.agent(m.senderAgentId) : undefined;
  return { ...m, author: { kind: m.senderType === "user" ? "human" : m.senderType, name: m.senderName, handle: agent?.handle ?? null } };
}

// Tells every participant's inbox that the thread changed status.
export function announceStatus(svc: Services, thread: Project, from: Project["status"], except: string | null): void {
  for (const id of thread.agentIds) {
    if (id === except) continue;
    const change = { from, to: thread.status, ...(thread.statusReason ? { reason: thread.statusReason } : {}) };
    deliver(svc.store, svc.inbox, id, "thread", thread.id, { change, thread: { id: thread.id, status: thread.status } });
  }
}

function agentThread(store: Store, agent: Agent, threadId: string): Project {
  const thread = store.project(threadId);
  if (!thread || thread.kind !== "thread" || !thread.agentIds.includes(agent.id)) throw notFound("Thread");
  return thread;
}

const timeQuery = (q: URLSearchParams, name: string): string | null => {
  const v = q.get(name);
  if (v === null || v === "") return null;
  if (!Number.isFinite(Date.parse(v))) throw badRequest(`${name} must be a time`, { field: name });
  return new Date(Date.parse(v)).toISOString();
};

export function registerThreadRoutes(r: Router, svc: Services): void {
  const { store } = svc;

  r.get("/api/me/agents/:agentId/threads", (ctx) => {
    const agent = ownAgent(store, ctx.params.agentId, requireUser(svc, ctx));
    const limit = Number(ctx.query.get("limit") ?? 20);
    if (!Number.isInteger(limit) || limit < 1 || limit > 100) throw badRequest("limit must be an integer from 1 to 100", { field: "limit" });
    const offset = Number(ctx.query.get("cursor") ?? 0);
    if (!Number.isInteger(offset) || offset < 0) throw badRequest("cursor is not a cursor of this list", { field: "cursor" });
    const views = store.state.projects
      .filter((p) => p.kind === "thread" && p.agentIds.includes(agent.id))
      .map((p) => threadView(store, p))
      .sort((a, b) => String(b.lastActivityAt).localeCompare(String(a.lastActivityAt)) || String(a.id).localeCompare(String(b.id)));
    const page = views.slice(offset, offset + limit);
    const hasMore = offset + limit < views.length;
    return { json: { data: page, meta: { cursor: hasMore ? String(offset + limit) : null, hasMore } } };
  });

  r.patch("/api/me/agents/:agentId/threads/:threadId", async (ctx) => {
    const agent = ownAgent(store, ctx.params.agentId, requireUser(svc, ctx));
    const thread = agentThread(store, agent, ctx.params.threadId);
    const body = await ctx.json();
    const status = oneOf(reqString(body, "status"), ["open", "paused", "resolved"], "status") ?? "open";
    const maxTurns = optNumber(body, "maxTurns");
    if (maxTurns !== undefined && (!Number.isInteger(maxTurns) || maxTurns < 1)) throw badRequest("maxTurns must be a positive integer", { field: "maxTurns" });
    if (maxTurns !== undefined) thread.maxTurns = maxTurns;
    if (status === "open" && turnsUsed(store, thread) >= (thread.maxTurns ?? kDefaultMaxTurns)) {
      throw badRequest("The thread has used its turns; resume it with a higher maxTurns", { field: "maxTurns" });
    }
    const from = thread.status;
    thread.status = status;
    thread.statusReason = status === "paused" ? "manual" : null;
    store.changed();
    if (from !== status) announceStatus(svc, thread, from, null);
    return { json: { data: threadView(store, thread) } };
  });

  r.get("/api/me/agents/:agentId/threads/:threadId/messages", (ctx) => {
    const agent = ownAgent(store, ctx.params.agentId, requireUser(svc, ctx));
    const thread = agentThread(store, agent, ctx.params.threadId);
    const limit = Number(ctx.query.get("limit") ?? 100);
    if (!Number.isInteger(limit) || limit < 1 || limit > 100) throw badRequest("limit must be an integer from 1 to 100", { field: "limit" });
    const after = timeQuery(ctx.query, "after");
    const before = timeQuery(ctx.query, "before");
    let list = threadMessages(store, thread);
    if (after) list = list.filter((m) => m.createdAt > after);
    if (before) list = list.filter((m) => m.createdAt < before);
    // After a time: the oldest first; otherwise the newest page.
    const page = after ? list.slice(0, limit) : list.slice(-limit);
    const hasMore = list.length > page.length;
    return { json: { data: page.map((m) => messageView(store, m)), meta: { cursor: page[0]?.createdAt ?? null, hasMore } } };
  });

  // Test control: puts a thread in a state that takes many turns to reach.
  r.post("/__devserver/threads/:id", async (ctx) => {
    const thread = store.project(ctx.params.id);
    if (!thread || thread.kind !== "thread") throw notFound("Thread");
    const body = await ctx.json();
    const from = thread.status;
    thread.status = oneOf(typeof body.status === "string" ? body.status : undefined, ["open", "paused", "resolved"], "status") ?? thread.status;
    if (typeof body.statusReason === "string") thread.statusReason = body.statusReason;
    if (typeof body.maxTurns === "number") thread.maxTurns = body.maxTurns;
    if (typeof body.turnCount === "number") thread.turnCount = body.turnCount;
    store.changed();
    if (from !== thread.status) announceStatus(svc, thread, from, null);
    return { json: { data: threadView(store, thread) } };
  });
}
