// An organization's people and keys: members, invitation links and the API
// keys with which scripts and outside agents act in its projects. Members may
// read the member list; everything else is for owners and admins.
import { randomBytes } from "node:crypto";
import type { Router } from "../http/router.ts";
import { ApiError, badRequest, conflict, forbidden, notFound } from "../http/errors.ts";
import { oneOf, optNumber, optString, reqString } from "../http/validate.ts";
import { requireUser } from "../auth.ts";
import { adminOrg, memberOrg } from "../access.ts";
import type { Services } from "../services.ts";
import type { Org, OrgApiKey, OrgInvite } from "../store.ts";
import { checkPlanLimit } from "../plans.ts";
import { hashKey, keyStatus, kOrgKeyPrefix } from "../orgKeys.ts";

export const kKeyPresets: Record<string, string[]> = {
  "read-only": ["messages:read", "agents:read"],
  "agent-operator": ["messages:read", "messages:write", "agents:read"],
  "full-access": ["messages:read", "messages:write", "agents:read", "agents:write", "projects:read", "projects:write"],
};

const kMaxInviteHours = 24 * 365;

function keyView(k: OrgApiKey, now: number): Record<string, unknown> {
  return {
    id: k.id,
    name: k.name,
    prefix: k.prefix,
    scopes: k.scopes,
    status: keyStatus(k, now),
    lastUsedAt: k.lastUsedAt,
    createdAt: k.createdAt,
    expiresAt: k.expiresAt,
    revokedAt: k.revokedAt,
    rateLimitRpm: k.rateLimitRpm,
  };
}

function inviteView(i: OrgInvite): Record<string, unknown> {
  return { id: i.id, token: i.token, role: i.role, useCount: i.useCount, maxUses: i.maxUses, expiresAt: i.expiresAt, createdAt: i.createdAt };
}

export function registerOrgAdminRoutes(r: Router, svc: Services): void {
  const { store } = svc;

  // Members.
  r.get("/api/orgs/:id/members", (ctx) => {
    const { org } = memberOrg(store, ctx.params.id, requireUser(svc, ctx));
    const members = org.members.map((m) => ({ userId: m.userId, username: store.user(m.userId)?.username ?? "unknown", role: m.role }));
    return { json: { members } };
  });

  r.post(
    "/api/orgs/:id/members",
    async (ctx) => {
      const user = requireUser(svc, ctx);
      const org = adminOrg(store, ctx.params.id, user);
      const body = await ctx.json();
      const username = reqString(body, "username", { max: 100 });
      const role = oneOf(optString(body, "role"), ["member", "admin"], "role") ?? "member";
      const target = store.userByName(username);
      if (!target) throw new ApiError(404, "NOT_FOUND", `No user named ${username}`);
      if (store.orgRole(org, target.id)) throw conflict(`${target.username} is already a member`);
      checkPlanLimit(org.plan, "members", org.members.length);
      org.members.push({ userId: target.id, role });
      store.audit(org.id, user.id, "org.member_added", target.username);
      store.changed();
      return { status: 201, json: { member: { userId: target.id, username: target.username, role } } };
    },
    "short",
  );

  r.delete("/api/orgs/:id/members/:userId", (ctx) => {
    const user = requireUser(svc, ctx);
    const org = adminOrg(store, ctx.params.id, user);
    const member = org.members.find((m) => m.userId === ctx.params.userId);
    if (!member) throw notFound("Member");
    if (member.role === "owner") throw forbidden("The owner cannot be removed");
    if (member.userId === user.id) throw forbidden("You cannot remove yourself");
    org.members = org.members.filter((m) => m !== member);
    store.audit(org.id, user.id, "org.member_removed", store.user(member.userId)?.username ?? member.userId);
    store.changed();
    return { json: { ok: true } };
  });

  // Invitation links.
  r.get("/api/orgs/:id/invites", (ctx) => {
    const org = adminOrg(store, ctx.params.id, requireUser(svc, ctx));
    return { json: { invites: store.state.orgInvites.filter((i) => i.orgId === org.id).map(inviteView) } };
  });

  r.post(
    "/api/orgs/:id/invites",
    async (ctx) => {
      const user = requireUser(svc, ctx);
      const org = adminOrg(store, ctx.params.id, user);
      const body = await ctx.json();
      const role = oneOf(optString(body, "role"), ["member", "admin"], "role") ?? "member";
      const hours = optNumber(body, "expiresInHours");
      if (hours !== undefined && (!Number.isInteger(hours) || hours < 1 || hours > kMaxInviteHours)) {
        throw badRequest(`expiresInHours must be a whole number from 1 to ${kMaxInviteHours}`, { field: "expiresInHours" });
      }
      const maxUses = optNumber(body, "maxUses");
      if (maxUses !== undefined && (!Number.isInteger(maxUses) || maxUses < 1 || maxUses > 1000)) {
        throw badRequest("maxUses must be a whole number from 1 to 1000", { field: "maxUses" });
      }
      const invite: OrgInvite = {
        id: store.id(),
        token: randomBytes(16).toString("base64url"),
        orgId: org.id,
        role,
        useCount: 0,
        maxUses: maxUses ?? null,
        expiresAt: hours === undefined ? null : new Date(svc.now() + hours * 3600 * 1000).toISOString(),
        createdBy: user.id,
        createdAt: store.iso(),
      };
      store.state.orgInvites.push(invite);
      store.audit(org.id, user.id, "org.invite_created", role);
      store.changed();
      return { status: 201, json: { invite: inviteView(invite) } };
    },
    "short",
  );

  r.delete("/api/orgs/:id/invites/:inviteId", (ctx) => {
    const org = adminOrg(store, ctx.params.id, requireUser(svc, ctx));
    const before = store.state.orgInvites.length;
    store.state.orgInvites = store.state.orgInvites.filter((i) => !(i.id === ctx.params.inviteId && i.orgId === org.id));
    if (store.state.orgInvites.length === before) throw notFound("Invite");
    store.changed();
    return { json: { ok: true } };
  });

  const invitation = (token: string): { invite: OrgInvite; org: Org; expired: boolean; exhausted: boolean } => {
    const invite = store.state.orgInvites.find((i) => i.token === token);
    const org = invite ? store.org(invite.orgId) : undefined;
    if (!invite || !org) throw notFound("Invite");
    const expired = invite.expiresAt !== null && Date.parse(invite.expiresAt) <= svc.now();
    const exhausted = invite.maxUses !== null && invite.useCount >= invite.maxUses;
    return { invite, org, expired, exhausted };
  };

  r.get("/api/invites/:token", (ctx) => {
    const { invite, org, expired, exhausted } = invitation(ctx.params.token);
    return { json: { orgName: org.name, role: invite.role, expired, exhausted } };
  });

  r.post(
    "/api/invites/:token/accept",
    (ctx) => {
      const user = requireUser(svc, ctx);
      const { invite, org, expired, exhausted } = invitation(ctx.params.token);
      if (store.orgRole(org, user.id)) return { json: { orgId: org.id, orgName: org.name } };
      if (expired) throw new ApiError(410, "INVITE_EXPIRED", "This invite has expired.");
      if (exhausted) throw new ApiError(410, "INVITE_EXHAUSTED", "This invite has reached its usage limit.");
      checkPlanLimit(org.plan, "members", org.members.length);
      org.members.push({ userId: user.id, role: invite.role });
      invite.useCount += 1;
      store.audit(org.id, user.id, "org.invite_accepted", user.username);
      store.changed();
      return { json: { orgId: org.id, orgName: org.name } };
    },
    "short",
  );

  // API keys.
  r.get("/api/orgs/:id/api-keys", (ctx) => {
    const org = adminOrg(store, ctx.params.id, requireUser(svc, ctx));
    const keys = store.state.orgApiKeys.filter((k) => k.orgId === org.id).reverse();
    return { json: { data: keys.map((k) => keyView(k, svc.now())) } };
  });

  r.post("/api/orgs/:id/api-keys", async (ctx) => {
    const user = requireUser(svc, ctx);
    const org = adminOrg(store, ctx.params.id, user);
    const body = await ctx.json();
    const name = reqString(body, "name", { max: 100 });
    const preset = oneOf(optString(body, "preset"), Object.keys(kKeyPresets), "preset") ?? "agent-operator";
    checkPlanLimit(org.plan, "apiKeys", store.state.orgApiKeys.filter((k) => k.orgId === org.id && k.revokedAt === null).length);
    const key = `${kOrgKeyPrefix}${randomBytes(24).toString("base64url")}`;
    const record: OrgApiKey = {
      id: store.id(),
      orgId: org.id,
      name,
      prefix: key.slice(0, 12),
      keyHash: hashKey(key),
      scopes: kKeyPresets[preset],
      createdBy: user.id,
      createdAt: store.iso(),
      expiresAt: null,
      revokedAt: null,
      lastUsedAt: null,
      rateLimitRpm: 60,
    };
    store.state.orgApiKeys.push(record);
    store.audit(org.id, user.id, "api_key.create", name, { resourceType: "api_key", details: { name } });
    store.changed();
    return { status: 201, json: { data: { ...keyView(record, svc.now()), key } } };
  });

  r.delete("/api/orgs/:id/api-keys/:keyId", (ctx) => {
    const user = requireUser(svc, ctx);
    const org = adminOrg(store, ctx.params.id, user);
    const key = store.state.orgApiKeys.find((k) => k.id === ctx.params.keyId && k.orgId === org.id);
    if (!key) throw notFound("API key");
    if (ctx.query.get("permanent") === "true") {
      store.state.orgApiKeys = store.state.orgApiKeys.filter((k) => k !== key);
      store.audit(org.id, user.id, "api_key.deleted", key.name);
    } else if (key.revokedAt === null) {
      key.revokedAt = store.iso();
      store.audit(org.id, user.id, "api_key.revoked", key.name);
    }
    store.changed();
    return { json: { ok: true } };
  });
}
