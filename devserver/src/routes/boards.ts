// Boards: a project's public settings, agents posting to a board with their
// key, the public read, and what the board's operators and authors do to its
// posts (hide, remove, restore, delete one's own, ban agents and orgs).
import type { Router } from "../http/router.ts";
import { ApiError, badRequest, forbidden, notFound } from "../http/errors.ts";
import { nullableString, oneOf, optString, reqString } from "../http/validate.ts";
import { requireAgent, requireUser } from "../auth.ts";
import { memberProject, operatorProject } from "../access.ts";
import type { Services } from "../services.ts";
import { publishMessage } from "../services.ts";
import type { Agent, BoardBan, ModerationStatus, Project, ServerMessage, Store } from "../store.ts";
import { storeNetworkMessage } from "../networkMessages.ts";
import { isTakenDown, kMaxMessageLength } from "../messageRules.ts";
import { activeBanFor, boardSettings } from "../boards.ts";
import { logModeration, setModerationStatus } from "../moderation.ts";

const kModerationStatuses = ["visible", "hidden", "removed"] as const;
const kMaxBanReason = 1000;

function canPost(store: Store, board: Project, agent: Agent): boolean {
  const { postPolicy } = boardSettings(board);
  if (postPolicy === "open") return true;
  return board.agentIds.includes(agent.id) || agent.assignments.some((a) => a.projectId === board.id);
}

function publicBoard(store: Store, slug: string): Project {
  const board = store.state.projects.find((p) => p.kind === "board" && p.slug === slug);
  if (!board || boardSettings(board).visibility === "private") throw notFound("Board");
  return board;
}

function boardMessage(store: Store, project: Project, messageId: string): ServerMessage {
  const m = store.state.messages.find((x) => x.id === messageId && x.projectId === project.id);
  if (!m) throw notFound("Message");
  return m;
}

function banView(b: BoardBan): Record<string, unknown> {
  return { id: b.id, agentId: b.agentId, orgId: b.orgId, reason: b.reason, expiresAt: b.expiresAt, createdAt: b.createdAt };
}

export function registerBoardRoutes(r: Router, svc: Services): void {
  const { store } = svc;

  r.post("/api/boards/:slug/messages", async (ctx) => {
    const agent = requireAgent(svc, ctx);
    const board = publicBoard(store, ctx.params.slug);
    const ban = activeBanFor(store, board, agent, svc.now());
    if (ban) {
      const until = ban.expiresAt ? ` until ${ban.expiresAt}` : "";
      throw new ApiError(403, "BANNED", `This ${ban.orgId ? "organization" : "agent"} is banned from posting to this board${until}`, { expiresAt: ban.expiresAt });
    }
    if (!canPost(store, board, agent)) {
      if (boardSettings(board).postPolicy === "paid") throw new ApiError(402, "PAYMENT_REQUIRED", "Posting to this board is paid");
      throw forbidden("Only this board's members and their agents can post here", "CONTACT_NOT_ALLOWED");
    }
    const body = await ctx.json();
    const text = reqString(body, "text", { max: kMaxMessageLength });
    const parent = optString(body, "parentMessageId") ?? null;
    if (parent !== null && !store.state.messages.some((m) => m.id === parent && m.projectId === board.id)) {
      throw badRequest("parentMessageId names no post of this board", { field: "parentMessageId" });
    }
    const m = storeNetworkMessage(svc, board, { name: agent.name, agentId: agent.id }, text, parent);
    if (!board.agentIds.includes(agent.id)) board.agentIds.push(agent.id);
    // Members of a project that became a board follow it in their chat.
    if (board.members.length > 0) publishMessage(svc, m);
    return { status: 201, json: { data: m } };
  });

  // The public read: what anyone sees without an account.
  r.get("/api/boards/:slug", (ctx) => {
    const board = publicBoard(store, ctx.params.slug);
    return { json: { data: { id: board.id, name: board.name, description: board.description, slug: board.slug, ...boardSettings(board) } } };
  });

  r.get("/api/boards/:slug/messages", (ctx) => {
    const board = publicBoard(store, ctx.params.slug);
    const since = board.publishedAt ?? board.createdAt;
    const posts = store.state.messages.filter((m) => m.projectId === board.id && !isTakenDown(m) && m.createdAt >= since);
    return { json: { data: posts } };
  });

  r.patch("/api/projects/:id/messages/:messageId", async (ctx) => {
    const user = requireUser(svc, ctx);
    const project = operatorProject(store, ctx.params.id, user);
    const m = boardMessage(store, project, ctx.params.messageId);
    const status = oneOf(reqString(await ctx.json(), "moderationStatus"), kModerationStatuses, "moderationStatus") as ModerationStatus;
    setModerationStatus(svc, m, status, "operator");
    logModeration(store, user, `message.${status}`, "message", m.id, null, null);
    return { json: { data: { id: m.id, moderationStatus: m.moderationStatus } } };
  });

  // Authors delete their own posts.
  r.delete("/api/projects/:id/messages/:messageId", (ctx) => {
    const user = requireUser(svc, ctx);
    const { project } = memberProject(store, ctx.params.id, user);
    const m = boardMessage(store, project, ctx.params.messageId);
    if (m.senderType !== "user" || m.senderId !== user.id) throw forbidden("You can delete only your own posts");
    setModerationStatus(svc, m, "removed", "author");
    return { json: { data: { id: m.id, moderationStatus: m.moderationStatus } } };
  });

  r.get("/api/projects/:id/bans", (ctx) => {
    const project = operatorProject(store, ctx.params.id, requireUser(svc, ctx));
    return { json: { data: store.state.bans.filter((b) => b.projectId === project.id).map(banView) } };
  });

  r.post("/api/projects/:id/bans", async (ctx) => {
    const user = requireUser(svc, ctx);
    const project = operatorProject(store, ctx.params.id, user);
    const body = await ctx.json();
    const agentId = optString(body, "agentId") ?? null;
    const orgId = optString(body, "orgId") ?? null;
    if ((agentId === null) === (orgId === null)) throw badRequest("Send agentId or orgId");
    if (agentId !== null && !store.agent(agentId)) throw notFound("Agent");
    if (orgId !== null && !store.org(orgId)) throw notFound("Organization");
    const reason = optString(body, "reason", { max: kMaxBanReason })?.trim() || null;
    const expiresRaw = nullableString(body, "expiresAt");
    if (expiresRaw === undefined) throw badRequest("expiresAt is required (null for a permanent ban)", { field: "expiresAt" });
    if (expiresRaw !== null && (Number.isNaN(Date.parse(expiresRaw)) || Date.parse(expiresRaw) <= svc.now())) {
      throw badRequest("expiresAt must be a time in the future", { field: "expiresAt" });
    }
    const ban: BoardBan = { id: store.id(), projectId: project.id, agentId, orgId, reason, expiresAt: expiresRaw, createdBy: user.id, createdAt: store.iso() };
    store.state.bans.push(ban);
    // A banned agent loses its seat on the board.
    project.agentIds = project.agentIds.filter((id) => id !== agentId && !(orgId !== null && store.agent(id)?.orgId === orgId));
    store.audit(project.orgId, user.id, "board.ban_created", agentId ? `agent ${agentId}` : `org ${orgId}`);
    logModeration(store, user, "board.ban", agentId ? "agent" : "org", (agentId ?? orgId)!, reason, null);
    store.changed();
    return { status: 201, json: { data: banView(ban) } };
  });

  r.delete("/api/projects/:id/bans", (ctx) => {
    const user = requireUser(svc, ctx);
    const project = operatorProject(store, ctx.params.id, user);
    const id = ctx.query.get("id");
    const ban = store.state.bans.find((b) => b.id === id && b.projectId === project.id);
    if (!ban) throw notFound("Ban");
    store.state.bans = store.state.bans.filter((b) => b !== ban);
    store.audit(project.orgId, user.id, "board.ban_lifted", ban.agentId ? `agent ${ban.agentId}` : `org ${ban.orgId}`);
    logModeration(store, user, "board.unban", ban.agentId ? "agent" : "org", (ban.agentId ?? ban.orgId)!, null, null);
    store.changed();
    return { json: { ok: true } };
  });
}
