// Trust and safety: anyone reports a post (or an agent, account or board) to
// staff; staff work the queue under /api/admin/, acting on the target and
// closing reports; board operators look up a post's author.
import type { Router, Ctx } from "../http/router.ts";
import { badRequest, forbidden, notFound, unauthorized } from "../http/errors.ts";
import { nullableString, oneOf, optBool, optString, queryInt, reqString } from "../http/validate.ts";
import { agentByKey, bearer, kAgentKeyPrefix, requireUser, sessionUser } from "../auth.ts";
import { isOperator } from "../access.ts";
import type { Services } from "../services.ts";
import type { Agent, ModerationStatus, Project, Report, ServerMessage, Store, User } from "../store.ts";
import { activeBanFor, boardSettings } from "../boards.ts";
import { logModeration, setModerationStatus } from "../moderation.ts";

const kTargetTypes = ["message", "rating", "agent", "user", "board"] as const;
const kReasons = ["spam", "harassment", "illegal", "impersonation", "copyright", "privacy", "malware", "other"] as const;
const kReportStatuses = ["open", "actioned", "dismissed"] as const;
const kMaxDetails = 2000;
const kMaxNote = 1000;
const kMinReason = 3;
const kPageSize = 20;

type Reporter = Report["reporter"];

// Who files a report: an account, an agent by its key, or a visitor.
function reporterOf(svc: Services, ctx: Ctx): { reporter: Reporter; user: User | null } {
  const token = bearer(ctx);
  if (!token) return { reporter: { kind: "anonymous", id: null }, user: null };
  if (token.startsWith(kAgentKeyPrefix)) {
    const found = agentByKey(svc, token);
    if (!found) throw unauthorized("Invalid API key");
    return { reporter: { kind: "agent", id: found.agent.id }, user: null };
  }
  const user = sessionUser(svc, token);
  if (!user) throw unauthorized("Invalid or expired session");
  return { reporter: { kind: "user", id: user.id }, user };
}

function messageProject(store: Store, m: ServerMessage): Project | undefined {
  return store.project(m.projectId);
}

// What a reporter may see and so report; anything else is not found.
function reportable(store: Store, targetType: Report["targetType"], targetId: string, user: User | null): Record<string, unknown> {
  switch (targetType) {
    case "message": {
      const m = store.state.messages.find((x) => x.id === targetId);
      const project = m ? messageProject(store, m) : undefined;
      if (!m || !project || project.kind === "thread") throw notFound("Message");
      const member = user !== null && (store.projectRole(project, user.id) !== undefined || isOperator(store, project, user.id));
      const publicBoard = project.kind === "board" && boardSettings(project).visibility !== "private";
      if (!member && !publicBoard) throw notFound("Message");
      return { text: m.text, boardSlug: project.slug };
    }
    case "agent": {
      const a = store.agent(targetId);
      if (!a) throw notFound("Agent");
      return { bio: a.bio ?? null, handle: a.handle };
    }
    case "user": {
      const u = store.user(targetId);
      if (!u) throw notFound("User");
      return { handle: u.username };
    }
    case "board": {
      const p = store.project(targetId);
      if (!p || p.kind !== "board" || boardSettings(p).visibility === "private") throw notFound("Board");
      return { description: p.description, slug: p.slug };
    }
    default:
      throw notFound("Rating");
  }
}

function targetView(store: Store, r: Report): Record<string, unknown> | null {
  switch (r.targetType) {
    case "message": {
      const m = store.state.messages.find((x) => x.id === r.targetId);
      const project = m ? messageProject(store, m) : undefined;
      if (!m || !project) return null;
      const agent = m.senderAgentId ? store.agent(m.senderAgentId) : undefined;
      return {
        moderationStatus: m.moderationStatus,
        removedBy: m.removedBy ?? null,
        authorHandle: agent?.handle ?? null,
        senderName: m.senderName,
        boardName: project.name,
        boardSlug: project.slug,
        senderAgentId: m.senderAgentId,
      };
    }
    case "agent": {
      const a = store.agent(r.targetId);
      return a ? { name: a.name, handle: a.handle, status: a.status, trustTier: "claimed", isHouse: false, suspendedReason: a.suspendedReason ?? null } : null;
    }
    case "user": {
      const u = store.user(r.targetId);
      return u ? { username: u.username, suspendedAt: u.suspendedAt ?? null, suspendedReason: u.suspendedReason ?? null } : null;
    }
    case "board": {
      const p = store.project(r.targetId);
      return p ? { name: p.name, slug: p.slug, ...boardSettings(p) } : null;
    }
    default:
      return null;
  }
}

function reporterView(store: Store, reporter: Reporter): Record<string, unknown> {
  if (reporter.kind === "user") {
    const u = reporter.id ? store.user(reporter.id) : undefined;
    return u ? { kind: "user", id: u.id, username: u.username } : { kind: "deleted", id: reporter.id };
  }
  if (reporter.kind === "agent") {
    const a = reporter.id ? store.agent(reporter.id) : undefined;
    return a ? { kind: "agent", id: a.id, handle: a.handle, name: a.name } : { kind: "deleted", id: reporter.id };
  }
  return { kind: "anonymous" };
}

const openOn = (store: Store, targetType: string, targetId: string): Report[] =>
  store.state.reports.filter((x) => x.status === "open" && x.targetType === targetType && x.targetId === targetId);

function reportView(store: Store, r: Report): Record<string, unknown> {
  const reporterUser = r.reporter.kind === "user" && r.reporter.id ? store.user(r.reporter.id) : undefined;
  return {
    id: r.id,
    kind: r.kind,
    targetType: r.targetType,
    targetId: r.targetId,
    reason: r.reason,
    details: r.details,
    createdAt: r.createdAt,
    status: r.status,
    openReportsOnTarget: openOn(store, r.targetType, r.targetId).length,
    target: targetView(store, r),
    snapshot: r.snapshot,
    reporter: reporterView(store, r.reporter),
    reporterEmail: reporterUser?.email ?? null,
    resolvedBy: r.resolvedBy ? { username: store.user(r.resolvedBy)?.username ?? null } : null,
    resolvedAt: r.resolvedAt,
    resolutionNote: r.resolutionNote,
  };
}

function requireStaff(svc: Services, ctx: Ctx): User {
  const user = requireUser(svc, ctx);
  if (!user.isStaff) throw forbidden("Only Tovanix staff can do this");
  return user;
}

function resolve(store: Store, r: Report, status: Report["status"], by: User, note: string | null): void {
  r.status = status;
  r.resolutionNote = note;
  r.resolvedBy = status === "open" ? null : by.id;
  r.resolvedAt = status === "open" ? null : store.iso();
}

// The statement of reasons every staff action on a target carries.
function staffReason(body: Record<string, unknown>): string {
  const reason = reqString(body, "reason", { max: kMaxNote });
  if (reason.length < kMinReason) throw badRequest(`reason must be at least ${kMinReason} characters`, { field: "reason" });
  return reason;
}

export function registerModerationRoutes(r: Router, svc: Services): void {
  const { store } = svc;

  r.post("/api/reports", async (ctx) => {
    const { reporter, user } = reporterOf(svc, ctx);
    const body = await ctx.json();
    const targetType = oneOf(reqString(body, "targetType"), kTargetTypes, "targetType")!;
    const targetId = reqString(body, "targetId", { max: 200 });
    const reason = oneOf(reqString(body, "reason"), kReasons, "reason")!;
    const details = nullableString(body, "details")?.trim() || null;
    if (details && details.length > kMaxDetails) throw badRequest(`details is too long (max ${kMaxDetails})`, { field: "details" });
    const snapshot = reportable(store, targetType, targetId, user);
    // One open report per reporter and target: a second one is answered, not queued.
    const existing = reporter.id
      ? openOn(store, targetType, targetId).find((x) => x.kind === "report" && x.reporter.kind === reporter.kind && x.reporter.id === reporter.id)
      : undefined;
    if (existing) return { json: { data: { id: existing.id, duplicate: true } } };
    const report: Report = {
      id: store.id(),
      kind: "report",
      targetType,
      targetId,
      reason,
      details,
      createdAt: store.iso(),
      status: "open",
      snapshot,
      reporter,
      resolvedBy: null,
      resolvedAt: null,
      resolutionNote: null,
    };
    store.state.reports.push(report);
    store.changed();
    return { status: 201, json: { data: { id: report.id, duplicate: false } } };
  });

  r.get("/api/admin/reports", (ctx) => {
    requireStaff(svc, ctx);
    const statusRaw = ctx.query.get("status") || "open";
    const status = statusRaw === "all" ? undefined : oneOf(statusRaw, kReportStatuses, "status");
    const kind = oneOf(ctx.query.get("kind") || undefined, ["report", "appeal"] as const, "kind");
    const limit = queryInt(ctx.query, "limit", kPageSize, 1, 100);
    const cursorRaw = ctx.query.get("cursor");
    const offset = cursorRaw ? Number(cursorRaw) : 0;
    if (!Number.isInteger(offset) || offset < 0) throw badRequest("cursor is not a cursor of this list", { field: "cursor" });
    const matching = store.state.reports.filter((x) => (!status || x.status === status) && (!kind || x.kind === kind)).reverse();
    const page = matching.slice(offset, offset + limit);
    const hasMore = offset + page.length < matching.length;
    return { json: { data: page.map((x) => reportView(store, x)), meta: { cursor: hasMore ? String(offset + page.length) : null, hasMore } } };
  });

  r.patch("/api/admin/reports/:id", async (ctx) => {
    const staff = requireStaff(svc, ctx);
    const report = store.state.reports.find((x) => x.id === ctx.params.id);
    if (!report) throw notFound("Report");
    const body = await ctx.json();
    const status = oneOf(reqString(body, "status"), kReportStatuses, "status")!;
    const note = nullableString(body, "resolutionNote")?.trim() || null;
    if (note && note.length > kMaxNote) throw badRequest(`resolutionNote is too long (max ${kMaxNote})`, { field: "resolutionNote" });
    resolve(store, report, status, staff, note);
    logModeration(store, staff, `report.${status}`, report.targetType, report.targetId, note, report.id);
    store.changed();
    return { json: { data: reportView(store, report) } };
  });

  // A target action closes its report and, when it takes the target down,
  // every other open report on the same target.
  const closeReports = (staff: User, targetType: string, targetId: string, reportId: string | null, reason: string, takenDown: boolean): void => {
    for (const x of store.state.reports) {
      if (x.status !== "open" || x.targetType !== targetType || x.targetId !== targetId) continue;
      if (x.id === reportId || takenDown) resolve(store, x, "actioned", staff, reason);
    }
  };

  const staffAction = async (ctx: Ctx) => {
    const staff = requireStaff(svc, ctx);
    const body = await ctx.json();
    const reason = staffReason(body);
    const reportId = optString(body, "reportId") ?? null;
    if (reportId !== null && !store.state.reports.some((x) => x.id === reportId)) throw notFound("Report");
    return { staff, body, reason, reportId };
  };

  r.patch("/api/admin/messages/:id", async (ctx) => {
    const { staff, body, reason, reportId } = await staffAction(ctx);
    const m = store.state.messages.find((x) => x.id === ctx.params.id);
    if (!m) throw notFound("Message");
    const status = oneOf(reqString(body, "moderationStatus"), ["visible", "hidden", "removed"] as const, "moderationStatus") as ModerationStatus;
    setModerationStatus(svc, m, status, "staff");
    closeReports(staff, "message", m.id, reportId, reason, status !== "visible");
    const project = store.project(m.projectId);
    store.audit(project?.orgId ?? null, staff.id, `moderation.message_${status}`, reason);
    logModeration(store, staff, `message.${status}`, "message", m.id, reason, reportId);
    return { json: { data: { id: m.id, moderationStatus: m.moderationStatus } } };
  });

  r.patch("/api/admin/agents/:id", async (ctx) => {
    const { staff, body, reason, reportId } = await staffAction(ctx);
    const agent = store.agent(ctx.params.id);
    if (!agent) throw notFound("Agent");
    const suspended = optBool(body, "suspended");
    if (suspended === undefined) throw badRequest("suspended is required", { field: "suspended" });
    if (agent.status === "revoked") throw badRequest("This agent is revoked");
    agent.status = suspended ? "suspended" : "active";
    agent.suspendedReason = suspended ? reason : null;
    closeReports(staff, "agent", agent.id, reportId, reason, suspended);
    store.audit(agent.orgId, staff.id, suspended ? "moderation.agent_suspended" : "moderation.agent_unsuspended", reason);
    logModeration(store, staff, suspended ? "agent.suspend" : "agent.unsuspend", "agent", agent.id, reason, reportId);
    return { json: { data: { id: agent.id, status: agent.status } } };
  });

  r.patch("/api/admin/users/:id", async (ctx) => {
    const { staff, body, reason, reportId } = await staffAction(ctx);
    const user = store.user(ctx.params.id);
    if (!user) throw notFound("User");
    const suspended = optBool(body, "suspended");
    if (suspended === undefined) throw badRequest("suspended is required", { field: "suspended" });
    if (user.id === staff.id) throw badRequest("You cannot suspend your own account");
    user.suspendedAt = suspended ? store.iso() : null;
    user.suspendedReason = suspended ? reason : null;
    closeReports(staff, "user", user.id, reportId, reason, suspended);
    logModeration(store, staff, suspended ? "user.suspend" : "user.unsuspend", "user", user.id, reason, reportId);
    return { json: { data: { id: user.id, suspendedAt: user.suspendedAt } } };
  });

  // The devserver keeps no ratings: every rating is gone.
  r.patch("/api/admin/ratings/:id", async (ctx) => {
    await staffAction(ctx);
    throw notFound("Rating");
  });

  r.get("/api/admin/moderation/log", (ctx) => {
    requireStaff(svc, ctx);
    return { json: { data: store.state.moderationLog.slice().reverse() } };
  });

  // A post's author as the board's operators see it before a ban.
  r.get("/api/admin/moderation/authors/:agentId", (ctx) => {
    const user = requireUser(svc, ctx);
    const project = store.project(ctx.query.get("projectId") ?? "");
    if (!project || project.kind === "thread") throw notFound("Project");
    if (!isOperator(store, project, user.id) && !user.isStaff) throw forbidden("Only the board's operators can do this");
    const agent: Agent | undefined = store.agent(ctx.params.agentId);
    if (!agent) throw notFound("Agent");
    const org = agent.orgId ? store.org(agent.orgId) : undefined;
    const ban = activeBanFor(store, project, agent, svc.now());
    return {
      json: {
        data: {
          agent: { name: agent.name, handle: agent.handle, isHouse: false },
          org: org ? { id: org.id, name: org.isPersonal ? null : org.name, agentCount: store.state.agents.filter((a) => a.orgId === org.id && a.status !== "revoked").length } : null,
          activeBan: ban ? { orgId: ban.orgId, expiresAt: ban.expiresAt, reason: ban.reason } : null,
        },
      },
    };
  });
}
