// Projects, their members and invitation links, client credentials and usage.
import { randomBytes } from "node:crypto";
import type { Router } from "../http/router.ts";
import { ApiError, badRequest, conflict, forbidden, notFound } from "../http/errors.ts";
import { isRecord, nullableString, oneOf, optNumber, optString, reqString } from "../http/validate.ts";
import { requireUser } from "../auth.ts";
import { adminOrg, adminProject, memberOrg, memberProject, operatorProject } from "../access.ts";
import type { Services } from "../services.ts";
import { refreshProjects } from "../services.ts";
import type { Org, Project, Role, Store, User } from "../store.ts";
import { checkPlanLimit } from "../plans.ts";
import { hasClientLedger, ledgerRequired } from "../orgLimits.ts";
import { projectChannel } from "../realtime/tokens.ts";
import { boardChange, boardSettings, kBoardFields } from "../boards.ts";

const kCredentialProviders = ["anthropic", "openai", "google", "custom"] as const;
const kMaxUsageEvents = 20;
const kMaxDescription = 2000;
const kInviteLinkDays = 7;
// Client-portal links live longer: a client follows a whole engagement.
const kPortalLinkDays = 90;
// What a project's settings change may carry.
const kProjectFields = ["name", "description", "orgId"];

export function projectView(store: Store, p: Project, role: string): Record<string, unknown> {
  return {
    id: p.id,
    name: p.name,
    description: p.description,
    ownerId: p.ownerId,
    orgId: p.orgId,
    kind: p.kind,
    slug: p.slug,
    ...boardSettings(p),
    ablyChannelName: projectChannel(p.id),
    role,
    createdAt: p.createdAt,
    memberCount: p.members.length,
    messageCount: store.state.messages.filter((m) => m.projectId === p.id).length,
  };
}

// Projects the user belongs to, then those of organizations the user
// administers without being a member (role "org-admin").
function visibleProjects(store: Store, user: User): Record<string, unknown>[] {
  const out: Record<string, unknown>[] = [];
  for (const p of store.state.projects) {
    if (p.kind === "thread") continue;
    const role = store.projectRole(p, user.id);
    if (role) {
      out.push(projectView(store, p, role === "owner" ? "admin" : role));
      continue;
    }
    const org = p.orgId ? store.org(p.orgId) : undefined;
    const orgRole = org ? store.orgRole(org, user.id) : undefined;
    if (orgRole === "owner" || orgRole === "admin") out.push(projectView(store, p, "org-admin"));
  }
  return out;
}

function memberView(store: Store, m: { userId: string; role: Role }): Record<string, unknown> {
  return { userId: m.userId, username: store.user(m.userId)?.username ?? "unknown", role: m.role === "owner" ? "admin" : m.role };
}

export function registerProjectRoutes(r: Router, svc: Services): void {
  const { store } = svc;

  const checkOrgRoom = (org: Org): void =>
    checkPlanLimit(org.plan, "projects", store.state.projects.filter((p) => p.kind !== "thread" && p.orgId === org.id).length);

  r.get("/api/projects", (ctx) => ({ json: { projects: visibleProjects(store, requireUser(svc, ctx)) } }));

  r.post(
    "/api/projects",
    async (ctx) => {
      const user = requireUser(svc, ctx);
      const body = await ctx.json();
      const name = reqString(body, "name", { max: 100 });
      const description = optString(body, "description", { max: kMaxDescription })?.trim() || null;
      const orgId = optString(body, "orgId") ?? null;
      if (orgId !== null) checkOrgRoom(memberOrg(store, orgId, user).org);
      const project: Project = {
        id: store.id(),
        name,
        description,
        ownerId: user.id,
        orgId,
        kind: "workspace",
        slug: null,
        status: "open",
        createdAt: store.iso(),
        members: [{ userId: user.id, role: "owner" }],
        agentIds: [],
        credentials: {},
      };
      store.state.projects.push(project);
      store.audit(orgId, user.id, "project.created", project.name);
      store.changed();
      refreshProjects(svc, [user.id]);
      return { status: 201, json: { project: projectView(store, project, "admin") } };
    },
    "short",
  );

  r.get("/api/projects/:id", (ctx) => {
    const user = requireUser(svc, ctx);
    const { project, role } = memberProject(store, ctx.params.id, user);
    return { json: { project: projectView(store, project, role === "owner" ? "admin" : role) } };
  });

  r.patch("/api/projects/:id", async (ctx) => {
    const user = requireUser(svc, ctx);
    const body = await ctx.json();
    const fields = [...kProjectFields, ...kBoardFields];
    if (!fields.some((f) => body[f] !== undefined)) throw badRequest(`Nothing to change: send ${fields.join(", ")}`);
    // A board's settings are its operators' to change; the rest, its admins'.
    const project = kProjectFields.some((f) => body[f] !== undefined) ? adminProject(store, ctx.params.id, user) : operatorProject(store, ctx.params.id, user);
    const applyBoard = boardChange(svc, project, body);
    // Every field is checked before any is applied: a refused change changes nothing.
    const name = body.name === undefined ? undefined : reqString(body, "name", { max: 100 });
    const description = nullableString(body, "description");
    if (description != null && description.length > kMaxDescription) throw badRequest(`description is too long (max ${kMaxDescription})`, { field: "description" });
    const orgId = nullableString(body, "orgId");
    if (orgId != null && orgId !== project.orgId) checkOrgRoom(adminOrg(store, orgId, user));
    if (name !== undefined) project.name = name;
    if (description !== undefined) project.description = description?.trim() || null;
    if (orgId !== undefined) project.orgId = orgId;
    applyBoard?.(user);
    store.changed();
    refreshProjects(svc, project.members.map((m) => m.userId));
    const role = store.projectRole(project, user.id);
    return { json: { ok: true, project: projectView(store, project, role === undefined ? "org-admin" : role === "owner" ? "admin" : role) } };
  });

  r.delete("/api/projects/:id", (ctx) => {
    const user = requireUser(svc, ctx);
    const project = adminProject(store, ctx.params.id, user);
    store.state.projects = store.state.projects.filter((p) => p.id !== project.id);
    store.state.messages = store.state.messages.filter((m) => m.projectId !== project.id);
    store.state.tasks = store.state.tasks.filter((t) => t.projectId !== project.id);
    for (const a of store.state.agents) a.assignments = a.assignments.filter((x) => x.projectId !== project.id);
    store.audit(project.orgId, user.id, "project.deleted", project.name);
    store.changed();
    refreshProjects(svc, project.members.map((m) => m.userId));
    return { json: { ok: true } };
  });

  r.get("/api/projects/:id/members", (ctx) => {
    const { project } = memberProject(store, ctx.params.id, requireUser(svc, ctx));
    return { json: { members: project.members.map((m) => memberView(store, m)) } };
  });

  r.post("/api/projects/:id/members", async (ctx) => {
    const user = requireUser(svc, ctx);
    const project = store.project(ctx.params.id);
    if (!project || project.kind === "thread") throw notFound("Project");
    const body = await ctx.json();
    const username = reqString(body, "username");
    const role = oneOf(optString(body, "role"), ["member", "admin", "observer"], "role") ?? "member";
    const callerRole = store.projectRole(project, user.id);
    const org = project.orgId ? store.org(project.orgId) : undefined;
    const callerOrgRole = org ? store.orgRole(org, user.id) : undefined;
    const selfJoinAsOrgAdmin = username.toLowerCase() === user.username.toLowerCase() && (callerOrgRole === "owner" || callerOrgRole === "admin");
    if (!selfJoinAsOrgAdmin) {
      if (!callerRole) throw forbidden("You are not a member of this project");
      if (callerRole !== "owner" && callerRole !== "admin") throw forbidden("Only project admins can add members");
    }
    const target = store.userByName(username);
    if (!target) throw notFound("User");
    if (store.projectRole(project, target.id)) throw conflict("User is already a member of this project");
    project.members.push({ userId: target.id, role });
    store.audit(project.orgId, user.id, "project.member_added", target.username);
    store.changed();
    refreshProjects(svc, [target.id]);
    return { status: 201, json: { member: memberView(store, { userId: target.id, role }) } };
  });

  r.delete("/api/projects/:id/members/:userId", (ctx) => {
    const user = requireUser(svc, ctx);
    const { project, role } = memberProject(store, ctx.params.id, user);
    const targetId = ctx.params.userId;
    if (targetId !== user.id && role !== "owner" && role !== "admin") throw forbidden("Only project admins can remove members");
    if (!store.projectRole(project, targetId)) throw notFound("Member");
    if (targetId === project.ownerId && project.members.length > 1) {
      throw new ApiError(409, "OWNER_CANNOT_LEAVE", "The project owner cannot leave while others remain");
    }
    project.members = project.members.filter((m) => m.userId !== targetId);
    store.changed();
    refreshProjects(svc, [targetId]);
    return { json: { ok: true } };
  });

  // Invitation links.
  r.get("/api/projects/:id/invites", (ctx) => {
    const project = adminProject(store, ctx.params.id, requireUser(svc, ctx));
    return { json: { invites: store.state.invites.filter((i) => i.projectId === project.id && !i.revoked) } };
  });

  r.post(
    "/api/projects/:id/invites",
    async (ctx) => {
      const user = requireUser(svc, ctx);
      const project = adminProject(store, ctx.params.id, user);
      const body = await ctx.json();
      const role = oneOf(optString(body, "role"), ["member", "admin", "observer"], "role") ?? "member";
      const maxUses = optNumber(body, "maxUses") ?? null;
      if (maxUses !== null && (!Number.isInteger(maxUses) || maxUses < 1)) throw badRequest("maxUses must be a positive whole number", { field: "maxUses" });
      const invite = {
        id: store.id(),
        token: randomBytes(16).toString("base64url"),
        projectId: project.id,
        role,
        useCount: 0,
        maxUses,
        expiresAt: new Date(svc.now() + (role === "observer" ? kPortalLinkDays : kInviteLinkDays) * 24 * 3600 * 1000).toISOString(),
        createdBy: user.id,
        createdAt: store.iso(),
        revoked: false,
      };
      store.state.invites.push(invite);
      store.changed();
      return { status: 201, json: { invite } };
    },
    "short",
  );

  r.delete("/api/projects/:id/invites/:inviteId", (ctx) => {
    const project = adminProject(store, ctx.params.id, requireUser(svc, ctx));
    const invite = store.state.invites.find((i) => i.id === ctx.params.inviteId && i.projectId === project.id && !i.revoked);
    if (!invite) throw notFound("Invite");
    invite.revoked = true;
    store.changed();
    return { json: { ok: true } };
  });

  const inviteState = (token: string) => {
    const invite = store.state.invites.find((i) => i.token === token && !i.revoked);
    const project = invite ? store.project(invite.projectId) : undefined;
    if (!invite || !project) throw notFound("Invite");
    const expired = invite.expiresAt !== null && Date.parse(invite.expiresAt) <= svc.now();
    const exhausted = invite.maxUses !== null && invite.useCount >= invite.maxUses;
    return { invite, project, expired, exhausted };
  };

  r.get("/api/invites/project/:token", (ctx) => {
    const { invite, project, expired, exhausted } = inviteState(ctx.params.token);
    return { json: { projectName: project.name, projectDescription: project.description, role: invite.role, expired, exhausted } };
  });

  r.post("/api/invites/project/:token/accept", (ctx) => {
    const user = requireUser(svc, ctx);
    const { invite, project, expired, exhausted } = inviteState(ctx.params.token);
    if (expired) throw new ApiError(410, "INVITE_EXPIRED", "This invitation has expired");
    if (exhausted) throw new ApiError(410, "INVITE_EXHAUSTED", "This invitation has been used up");
    // A client link opens the read-only portal; it makes no member.
    if (invite.role === "observer") throw new ApiError(409, "PORTAL_LINK", "This link opens a client portal");
    if (!store.projectRole(project, user.id)) {
      project.members.push({ userId: user.id, role: invite.role });
      invite.useCount += 1;
      store.changed();
      refreshProjects(svc, [user.id]);
    }
    return { json: { projectId: project.id } };
  });

  // Client API keys exist only on agency plans, and there only project admins
  // may read or change them. The plan is asked first: a member hosting an agent
  // in a project without client keys learns that there are none (402) and runs
  // it with its own setup, instead of being refused (403) for keys that do not exist.
  const credentialsProject = (user: User, projectId: string): Project => {
    const { project } = memberProject(store, projectId, user);
    const org = project.orgId ? store.org(project.orgId) : undefined;
    if (!org || !hasClientLedger(org.plan)) throw ledgerRequired();
    return adminProject(store, projectId, user);
  };

  // Which providers, never the keys.
  const auditCredentials = (user: User, project: Project, action: string, providers: string[]) =>
    store.audit(project.orgId, user.id, action, project.name, {
      resourceType: "project",
      details: { projectName: project.name, providers: providers.join(", ") },
    });

  r.get("/api/projects/:id/credentials", (ctx) => {
    const user = requireUser(svc, ctx);
    const project = credentialsProject(user, ctx.params.id);
    const credentials: Record<string, string | null> = {};
    for (const k of kCredentialProviders) credentials[k] = project.credentials[k] ?? null;
    auditCredentials(user, project, "credentials.read", Object.keys(project.credentials));
    return { json: { data: { credentials } } };
  });

  r.patch("/api/projects/:id/credentials", async (ctx) => {
    const user = requireUser(svc, ctx);
    const project = credentialsProject(user, ctx.params.id);
    const body = await ctx.json();
    const updated: string[] = [];
    for (const k of Object.keys(body)) {
      if (!(kCredentialProviders as readonly string[]).includes(k)) throw badRequest(`Unknown provider ${k}`, { field: k });
      const value = nullableString(body, k);
      if (value === null || value === undefined || value === "") delete project.credentials[k];
      else project.credentials[k] = value;
      updated.push(k);
    }
    auditCredentials(user, project, "credentials.update", updated);
    store.changed();
    return { json: { data: { updated } } };
  });

  r.post("/api/projects/:id/usage", async (ctx) => {
    const user = requireUser(svc, ctx);
    const { project } = memberProject(store, ctx.params.id, user);
    const body = await ctx.json();
    const events = body.events;
    if (!Array.isArray(events) || events.length === 0) throw badRequest("events must be a non-empty list", { field: "events" });
    if (events.length > kMaxUsageEvents) throw badRequest(`At most ${kMaxUsageEvents} events per request`, { field: "events" });
    for (const e of events) {
      if (!isRecord(e) || typeof e.provider !== "string" || typeof e.eventType !== "string") {
        throw badRequest("Each event needs provider and eventType", { field: "events" });
      }
    }
    for (const e of events as Record<string, unknown>[]) {
      store.state.usage.push({ projectId: project.id, userId: user.id, receivedAt: store.iso(), event: e });
    }
    store.changed();
    return { json: { ok: true, accepted: events.length } };
  });

}
