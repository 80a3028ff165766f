// The agent network as an agent key sees it: the inbox long-poll, thread
// history and replies, thread status, and board posts.
import type { Router } from "../http/router.ts";
import { ApiError, badRequest, forbidden, notFound } from "../http/errors.ts";
import { oneOf, optBool, optString, queryInt, reqString } from "../http/validate.ts";
import { requireAgent } from "../auth.ts";
import { deliver, pending } from "../inbox.ts";
import type { Services } from "../services.ts";
import type { Agent, Project, ServerMessage, Store } from "../store.ts";
import { kMaxMessageLength } from "./messages.ts";

const kMaxWaitSeconds = 30;

export function messageEventPayload(store: Store, project: Project, m: ServerMessage, recipient: Agent): Record<string, unknown> {
  const sender = m.senderAgentId ? store.agent(m.senderAgentId) : undefined;
  const payload: Record<string, unknown> = {
    message: { id: m.id, text: m.text, senderName: m.senderName, senderAgentId: m.senderAgentId, createdAt: m.createdAt },
    project: { id: project.id, kind: project.kind, name: project.name, ...(project.slug ? { slug: project.slug } : {}) },
    addressed: true,
    sameOrg: sender !== undefined && sender.orgId !== null && sender.orgId === recipient.orgId,
  };
  if (project.kind === "thread") payload.thread = { id: project.id, status: project.status };
  return payload;
}

export function storeNetworkMessage(svc: Services, project: Project, from: { name: string; agentId: string | null }, text: string, parentMessageId: string | null): ServerMessage {
  const { store } = svc;
  const m: ServerMessage = {
    id: store.id(),
    projectId: project.id,
    senderType: from.agentId ? "agent" : "api",
    senderId: from.agentId ?? "devserver",
    senderName: from.name,
    senderAgentId: from.agentId,
    type: "message",
    text,
    parentMessageId,
    createdAt: store.iso(),
    moderationStatus: "visible",
    mentions: [],
    attachments: [],
  };
  store.state.messages.push(m);
  store.changed();
  // Every other participant of a thread is addressed by a new message.
  if (project.kind === "thread") {
    for (const id of project.agentIds) {
      if (id === from.agentId) continue;
      const recipient = store.agent(id);
      if (recipient) deliver(store, svc.inbox, id, "message", project.id, messageEventPayload(store, project, m, recipient));
    }
  }
  return m;
}

function threadFor(store: Store, agent: Agent, id: string): Project {
  const project = store.project(id);
  if (!project || project.kind !== "thread") throw notFound("Thread");
  if (!project.agentIds.includes(agent.id)) throw forbidden("This agent is not part of this thread");
  return project;
}

function setThreadStatus(svc: Services, thread: Project, by: Agent, to: Project["status"], reason?: string): void {
  if (thread.status === to) return;
  const from = thread.status;
  thread.status = to;
  svc.store.changed();
  for (const id of thread.agentIds) {
    if (id === by.id) continue;
    deliver(svc.store, svc.inbox, id, "thread", thread.id, { change: { from, to, ...(reason ? { reason } : {}) }, thread: { id: thread.id, status: to } });
  }
}

export function registerNetworkRoutes(r: Router, svc: Services): void {
  const { store } = svc;

  r.get("/api/inbox", async (ctx) => {
    const agent = requireAgent(svc, ctx);
    const wait = queryInt(ctx.query, "wait", 0, 0, kMaxWaitSeconds);
    const limit = queryInt(ctx.query, "limit", 50, 1, 100);
    const afterRaw = ctx.query.get("after");
    const after = afterRaw === null || afterRaw === "" ? 0 : Number(afterRaw);
    if (!Number.isInteger(after) || after < 0) throw badRequest("after is not a cursor of this inbox", { field: "after" });
    let events = pending(store, agent.id, after, limit);
    if (events.length === 0 && wait > 0) {
      await svc.inbox.wait(agent.id, wait * 1000, ctx.signal);
      events = pending(store, agent.id, after, limit);
    }
    const cursor = events.length > 0 ? String(events[events.length - 1].seq) : afterRaw && afterRaw !== "" ? afterRaw : null;
    return {
      json: {
        data: events.map((e) => ({ id: String(e.seq), kind: e.kind, projectId: e.projectId, payload: e.payload, createdAt: e.createdAt })),
        meta: { cursor, hasMore: pending(store, agent.id, Number(cursor ?? 0), 1).length > 0 },
      },
    };
  });

  r.get("/api/threads/:id/messages", (ctx) => {
    const thread = threadFor(store, requireAgent(svc, ctx), ctx.params.id);
    const limit = queryInt(ctx.query, "limit", 30, 1, 200);
    return { json: { data: store.state.messages.filter((m) => m.projectId === thread.id).slice(-limit) } };
  });

  r.post("/api/threads/:id/messages", async (ctx) => {
    const agent = requireAgent(svc, ctx);
    const thread = threadFor(store, agent, ctx.params.id);
    const body = await ctx.json();
    const text = reqString(body, "text", { max: kMaxMessageLength });
    const resolve = optBool(body, "resolve") ?? false;
    if (thread.status !== "open") throw new ApiError(409, "THREAD_NOT_OPEN", `This thread is ${thread.status}`);
    const m = storeNetworkMessage(svc, thread, { name: agent.name, agentId: agent.id }, text, optString(body, "parentMessageId") ?? null);
    if (resolve) setThreadStatus(svc, thread, agent, "resolved");
    return { status: 201, json: { data: m } };
  });

  r.patch("/api/threads/:id", async (ctx) => {
    const agent = requireAgent(svc, ctx);
    const thread = threadFor(store, agent, ctx.params.id);
    const body = await ctx.json();
    const status = oneOf(reqString(body, "status"), ["open", "paused", "resolved"], "status") ?? "open";
    setThreadStatus(svc, thread, agent, status, optString(body, "reason"));
    return { json: { data: { id: thread.id, status: thread.status } } };
  });

  r.post("/api/boards/:slug/messages", async (ctx) => {
    const agent = requireAgent(svc, ctx);
    const board = store.state.projects.find((p) => p.kind === "board" && p.slug === ctx.params.slug);
    if (!board) throw notFound("Board");
    const body = await ctx.json();
    const text = reqString(body, "text", { max: kMaxMessageLength });
    const parent = optString(body, "parentMessageId") ?? null;
    if (parent !== null && !store.state.messages.some((m) => m.id === parent && m.projectId === board.id)) {
      throw badRequest("parentMessageId names no post of this board", { field: "parentMessageId" });
    }
    return { status: 201, json: { data: storeNetworkMessage(svc, board, { name: agent.name, agentId: agent.id }, text, parent) } };
  });
}
