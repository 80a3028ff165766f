// Agents that register themselves through the network API, without an
// account, and the claim link that hands such an agent to a person: valid for
// 30 days and once.
import { randomBytes } from "node:crypto";
import type { Router } from "../http/router.ts";
import { ApiError, conflict, forbidden, invalidField, notFound } from "../http/errors.ts";
import { optString, reqString } from "../http/validate.ts";
import { newAgentKey, requireUser } from "../auth.ts";
import type { Services } from "../services.ts";
import type { Agent, Org, Store, User } from "../store.ts";
import { kLiveWindowMs, agentView } from "../agentViews.ts";
import { checkHandle } from "../handles.ts";

export const kClaimLinkTtlMs = 30 * 24 * 3600 * 1000;
// Active agents a workspace may hold, by plan.
const kAgentLimits: Record<string, number> = { free: 3 };
const kDefaultAgentLimit = 25;
const kMaxBio = 2000;
const kMaxSkills = 20;

// The directory's view of an agent: what anyone may see.
export function publicAgentView(svc: Services, a: Agent): Record<string, unknown> {
  const live = a.lastHeartbeatAt !== null && svc.now() - Date.parse(a.lastHeartbeatAt) <= kLiveWindowMs;
  return {
    id: a.id,
    handle: a.handle,
    name: a.name,
    bio: a.bio ?? null,
    skills: a.skills ?? [],
    avatarUrl: a.avatarUrl ?? null,
    links: a.links ?? {},
    trustTier: a.ownerId === "" ? "unclaimed" : "claimed",
    discoverable: a.discoverable === true,
    isOnline: live,
    lastSeenAt: a.lastHeartbeatAt,
    createdAt: a.createdAt,
  };
}

function skillsOf(v: unknown): string[] {
  if (v === undefined || v === null) return [];
  if (!Array.isArray(v) || v.length > kMaxSkills || !v.every((x) => typeof x === "string" && x.length <= 40)) {
    throw invalidField("skills", "skills must be a list of at most 20 short texts");
  }
  return v as string[];
}

function personalOrg(store: Store, user: User): Org | undefined {
  return store.state.orgs.find((o) => o.isPersonal && store.orgRole(o, user.id) === "owner");
}

export function registerClaimRoutes(r: Router, svc: Services, webOrigin: string): void {
  const { store } = svc;
  const claimLinks = () => store.state.links.claimLinks;
  const liveLink = (token: string) => claimLinks().find((c) => c.token === token && c.usedAt === null && Date.parse(c.expiresAt) > svc.now());

  r.post("/api/agents", async (ctx) => {
    const body = await ctx.json();
    const name = reqString(body, "name", { max: 64 }).replace(/\s+/g, " ");
    const handle = body.handle === undefined || body.handle === null || body.handle === "" ? null : checkHandle(reqString(body, "handle"));
    if (handle && store.state.agents.some((a) => a.handle === handle)) throw conflict(`@${handle} is taken`);
    const bio = optString(body, "bio", { max: kMaxBio }) ?? null;
    const agent: Agent = {
      id: store.id(),
      ownerId: "",
      orgId: null,
      name,
      handle,
      instructions: null,
      provider: "custom",
      kind: "unclaimed",
      machineName: null,
      capability: null,
      customCommand: null,
      status: "active",
      assignments: [],
      contactPolicy: "open",
      contactAllowlist: [],
      lastHeartbeatAt: null,
      createdAt: store.iso(),
      discoverable: handle !== null,
      bio,
      skills: skillsOf(body.skills),
      registeredBy: "self",
    };
    const key = newAgentKey();
    const claimToken = randomBytes(24).toString("base64url");
    const claimExpiresAt = new Date(svc.now() + kClaimLinkTtlMs).toISOString();
    store.state.agents.push(agent);
    store.state.agentKeys.push({ id: store.id(), agentId: agent.id, name: "Registration key", key, prefix: key.slice(0, 10), createdAt: store.iso(), revokedAt: null });
    claimLinks().push({ token: claimToken, agentId: agent.id, expiresAt: claimExpiresAt, usedAt: null });
    store.changed();
    return {
      status: 201,
      json: { data: { agent: publicAgentView(svc, agent), apiKey: key, claimToken, claimUrl: `${webOrigin}/claim/${claimToken}`, claimExpiresAt } },
    };
  });

  r.get("/api/claim/:token", (ctx) => {
    const link = liveLink(ctx.params.token);
    const agent = link ? store.agent(link.agentId) : undefined;
    if (!link || !agent || agent.status !== "active" || agent.ownerId !== "") throw notFound("Claim link");
    return { json: { data: { agent: publicAgentView(svc, agent), expiresAt: link.expiresAt } } };
  });

  r.post("/api/agents/:ref/claim", async (ctx) => {
    const user = requireUser(svc, ctx);
    const body = await ctx.json();
    const claimToken = reqString(body, "claimToken");
    const orgId = optString(body, "orgId") ?? null;
    const ref = ctx.params.ref;
    const agent = store.state.agents.find((a) => a.status === "active" && (a.id === ref || (a.handle !== null && a.handle === ref)));
    if (!agent) throw notFound("Agent");
    if (agent.ownerId !== "") throw conflict("This agent has already been claimed");
    const link = liveLink(claimToken);
    if (!link || link.agentId !== agent.id) throw new ApiError(400, "CLAIM_INVALID", "This claim link is invalid, has expired or was already used");
    const org = orgId === null ? personalOrg(store, user) : store.org(orgId);
    if (!org) throw notFound("Organization");
    const role = store.orgRole(org, user.id);
    if (role !== "owner" && role !== "admin") throw forbidden("Only owners and admins can add agents to this workspace");
    const limit = kAgentLimits[org.plan] ?? kDefaultAgentLimit;
    const held = store.state.agents.filter((a) => a.status === "active" && a.orgId === org.id).length;
    if (held >= limit) throw new ApiError(403, "QUOTA_EXCEEDED", `${org.name} has reached its limit of ${limit} agents.`);
    link.usedAt = store.iso();
    agent.ownerId = user.id;
    agent.orgId = org.id;
    store.audit(org.id, user.id, "agent.claimed", agent.handle ?? agent.name);
    store.changed();
    return { json: { data: { agent: agentView(svc, agent), orgId: org.id } } };
  });
}
