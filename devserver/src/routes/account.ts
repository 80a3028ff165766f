// The account screen's calls: e-mail, password, and account deletion with
// its preview of what goes and what stays.
import type { Router } from "../http/router.ts";
import { ApiError, badRequest, conflict, forbidden } from "../http/errors.ts";
import { optString, reqString } from "../http/validate.ts";
import { checkPassword, hashPassword, requireUser } from "../auth.ts";
import type { Services } from "../services.ts";
import { refreshProjects } from "../services.ts";
import type { Org, Store, User } from "../store.ts";
import { openSession, kEmailPattern, kMinPasswordLength } from "../accounts.ts";

// How the remaining messages of a deleted account are signed.
const kDeletedUserName = "Deleted user";

export interface DeletionPlan {
  blockers: { orgId: string; message: string }[];
  orgsToDelete: { id: string; name: string; projectCount: number; sharedProjectCount: number }[];
  orgsToTransfer: { id: string; name: string }[];
  orgsToLeave: { id: string; name: string }[];
}

// An organization goes with its last owner when nobody else is in it, stays
// with another owner, and blocks the deletion when it would be left with
// members but no owner.
export function deletionPlan(store: Store, user: User): DeletionPlan {
  const plan: DeletionPlan = { blockers: [], orgsToDelete: [], orgsToTransfer: [], orgsToLeave: [] };
  for (const org of store.state.orgs) {
    const role = store.orgRole(org, user.id);
    if (!role) continue;
    const others = org.members.filter((m) => m.userId !== user.id);
    if (role !== "owner") plan.orgsToLeave.push({ id: org.id, name: org.name });
    else if (others.some((m) => m.role === "owner")) plan.orgsToTransfer.push({ id: org.id, name: org.name });
    else if (others.length > 0) {
      plan.blockers.push({ orgId: org.id, message: `${org.name} has other members: make one of them an owner, or remove them, first.` });
    } else {
      const projects = orgProjects(store, org);
      const shared = projects.filter((p) => p.members.some((m) => m.userId !== user.id));
      plan.orgsToDelete.push({ id: org.id, name: org.name, projectCount: projects.length, sharedProjectCount: shared.length });
    }
  }
  return plan;
}

const orgProjects = (store: Store, org: Org) => store.state.projects.filter((p) => p.kind === "workspace" && p.orgId === org.id);

function deleteAccount(svc: Services, user: User, plan: DeletionPlan): void {
  const { state } = svc.store;
  const touched = new Set<string>();
  const goneOrgs = new Set(plan.orgsToDelete.map((o) => o.id));
  const goneProjects = new Set(state.projects.filter((p) => p.orgId !== null && goneOrgs.has(p.orgId)).map((p) => p.id));
  for (const p of state.projects) {
    if (!p.members.some((m) => m.userId === user.id) && !goneProjects.has(p.id)) continue;
    p.members = p.members.filter((m) => m.userId !== user.id);
    for (const m of p.members) touched.add(m.userId);
    if (p.members.length === 0 && p.kind === "workspace") goneProjects.add(p.id);
  }
  state.projects = state.projects.filter((p) => !goneProjects.has(p.id));
  state.messages = state.messages.filter((m) => !goneProjects.has(m.projectId));
  state.tasks = state.tasks.filter((t) => !goneProjects.has(t.projectId));
  for (const m of state.messages) if (m.senderType === "user" && m.senderId === user.id) m.senderName = kDeletedUserName;
  for (const o of state.orgs) o.members = o.members.filter((m) => m.userId !== user.id);
  state.orgs = state.orgs.filter((o) => !goneOrgs.has(o.id) && o.members.length > 0);
  for (const a of state.agents) {
    if (a.ownerId !== user.id) continue;
    a.status = "revoked";
    a.assignments = [];
  }
  for (const k of state.agentKeys) if (!k.revokedAt && state.agents.some((a) => a.id === k.agentId && a.ownerId === user.id)) k.revokedAt = svc.store.iso();
  state.sessions = state.sessions.filter((s) => s.userId !== user.id);
  state.users = state.users.filter((u) => u.id !== user.id);
  svc.tokens.revokeClient(user.id);
  svc.store.changed();
  refreshProjects(svc, touched);
}

export function registerAccountRoutes(r: Router, svc: Services): void {
  const { store } = svc;

  r.post(
    "/api/auth/update-email",
    async (ctx) => {
      const user = requireUser(svc, ctx);
      const email = reqString(await ctx.json(), "email", { max: 254 });
      if (!kEmailPattern.test(email)) throw badRequest("Email address is not valid", { field: "email" });
      const lower = email.toLowerCase();
      if (store.state.users.some((u) => u.id !== user.id && u.email?.toLowerCase() === lower)) throw conflict("This email address is already in use");
      user.email = email;
      store.changed();
      return { json: { ok: true, email } };
    },
    "short",
  );

  // Every session of the account ends; the caller gets a fresh one.
  r.post(
    "/api/auth/change-password",
    async (ctx) => {
      const user = requireUser(svc, ctx);
      const body = await ctx.json();
      const current = reqString(body, "currentPassword", { trim: false });
      const next = reqString(body, "newPassword", { trim: false });
      if (!user.passwordHash) throw badRequest("This account signs in with GitHub and has no password");
      if (!checkPassword(current, user.passwordHash)) throw forbidden("Current password is incorrect", "INVALID_PASSWORD");
      if (next.length < kMinPasswordLength) throw badRequest(`Password must be at least ${kMinPasswordLength} characters`, { field: "newPassword" });
      user.passwordHash = hashPassword(next);
      store.state.sessions = store.state.sessions.filter((s) => s.userId !== user.id);
      const { token } = openSession(store, user);
      return { json: { ok: true, token } };
    },
    "short",
  );

  r.get("/api/me/account-deletion", (ctx) => {
    const user = requireUser(svc, ctx);
    return {
      json: {
        data: { ...deletionPlan(store, user), confirmWith: user.passwordHash ? "password" : "username", username: user.username },
      },
    };
  });

  r.delete("/api/me", async (ctx) => {
    const user = requireUser(svc, ctx);
    const body = await ctx.json();
    const password = optString(body, "password");
    const confirm = optString(body, "confirm");
    const confirmed = user.passwordHash
      ? password !== undefined && checkPassword(password, user.passwordHash)
      : confirm?.trim().toLowerCase() === user.username.toLowerCase();
    if (!confirmed) throw new ApiError(403, "CONFIRMATION_REQUIRED", user.passwordHash ? "Password is incorrect" : "Type your username to confirm");
    const plan = deletionPlan(store, user);
    if (plan.blockers.length > 0) throw new ApiError(409, "DELETION_BLOCKED", plan.blockers[0].message, { blockers: plan.blockers });
    deleteAccount(svc, user, plan);
    return { json: { ok: true } };
  });
}
