// The user's registered agents: create-or-update with assignment, host
// configuration, heartbeat, assignments, revocation, contact policy, keys.
import type { Router } from "../http/router.ts";
import { badRequest, notFound } from "../http/errors.ts";
import { oneOf, optString, reqString } from "../http/validate.ts";
import { newAgentKey, requireUser } from "../auth.ts";
import { memberProject, ownAgent } from "../access.ts";
import type { Services } from "../services.ts";
import { publishDeregister } from "../services.ts";
import { agentView } from "../agentViews.ts";

export const kProviders = ["claude", "codex", "gemini", "openai", "google", "openclaw", "custom"] as const;
export const kAgentKinds = ["desktop", "cloud", "external"] as const;

export function sameAgentName(a: string, b: string): boolean {
  const norm = (s: string) => s.replace(/\s+/g, "").toLowerCase();
  return a !== "" && b !== "" && norm(a) === norm(b);
}

export function registerAgentRoutes(r: Router, svc: Services): void {
  const { store } = svc;

  r.get("/api/me/agents", (ctx) => {
    const user = requireUser(svc, ctx);
    const mine = store.state.agents.filter((a) => a.ownerId === user.id && a.status === "active");
    return { json: { data: mine.map((a) => agentView(svc, a)) } };
  });

  r.post("/api/me/agents", async (ctx) => {
    const user = requireUser(svc, ctx);
    const body = await ctx.json();
    const name = reqString(body, "name", { max: 80 });
    const provider = oneOf(reqString(body, "provider"), kProviders, "provider") ?? "custom";
    const kind = oneOf(optString(body, "kind"), kAgentKinds, "kind") ?? "desktop";
    const projectId = reqString(body, "projectId");
    const { project } = memberProject(store, projectId, user);
    const instructions = optString(body, "instructions", { max: 20_000 }) ?? null;
    const machineName = optString(body, "machineName", { max: 200 }) ?? null;
    let agent = store.state.agents.find((a) => a.ownerId === user.id && a.status === "active" && sameAgentName(a.name, name));
    const created = !agent;
    if (!agent) {
      agent = {
        id: store.id(),
        ownerId: user.id,
        orgId: project.orgId,
        name,
        handle: null,
        instructions,
        provider,
        kind,
        machineName,
        capability: null,
        customCommand: null,
        status: "active",
        assignments: [],
        contactPolicy: "org",
        contactAllowlist: [],
        lastHeartbeatAt: null,
        createdAt: store.iso(),
      };
      store.state.agents.push(agent);
      store.audit(project.orgId, user.id, "agent.register", name, { resourceType: "agent", details: { name, projectName: project.name } });
    } else {
      agent.name = name;
      agent.instructions = instructions;
      agent.provider = provider;
      agent.kind = kind;
      if (machineName !== null) agent.machineName = machineName;
    }
    if (!agent.assignments.some((a) => a.projectId === project.id)) {
      agent.assignments.push({ projectId: project.id, assignedAt: store.iso() });
    }
    store.changed();
    return { status: created ? 201 : 200, json: { data: agentView(svc, agent) } };
  });

  r.put("/api/me/agents/:id/host-config", async (ctx) => {
    const agent = ownAgent(store, ctx.params.id, requireUser(svc, ctx));
    const body = await ctx.json();
    agent.machineName = optString(body, "machineName", { max: 200 }) ?? agent.machineName;
    agent.capability = optString(body, "capability", { max: 100 }) ?? null;
    agent.customCommand = optString(body, "customCommand", { max: 10_000 }) ?? null;
    store.changed();
    return { json: { ok: true } };
  });

  r.patch("/api/me/agents/:id", async (ctx) => {
    const agent = ownAgent(store, ctx.params.id, requireUser(svc, ctx));
    const body = await ctx.json();
    const policy = oneOf(optString(body, "contactPolicy"), ["open", "org", "allowlist"], "contactPolicy");
    const list = body.contactAllowlist;
    if (list !== undefined && (!Array.isArray(list) || !list.every((x) => typeof x === "string"))) {
      throw badRequest("contactAllowlist must be a list of strings", { field: "contactAllowlist" });
    }
    if (policy) agent.contactPolicy = policy;
    if (list !== undefined) agent.contactAllowlist = list as string[];
    store.changed();
    return { json: { data: agentView(svc, agent) } };
  });

  r.post("/api/agents/:id/heartbeat", (ctx) => {
    const agent = ownAgent(store, ctx.params.id, requireUser(svc, ctx));
    agent.lastHeartbeatAt = store.iso();
    store.changed();
    return { json: { ok: true } };
  });

  r.delete("/api/me/agents/:id/assignments", (ctx) => {
    const agent = ownAgent(store, ctx.params.id, requireUser(svc, ctx));
    const projectId = ctx.query.get("projectId");
    if (!projectId) throw badRequest("projectId is required", { field: "projectId" });
    if (!agent.assignments.some((a) => a.projectId === projectId)) throw notFound("Assignment");
    agent.assignments = agent.assignments.filter((a) => a.projectId !== projectId);
    store.changed();
    publishDeregister(svc, agent, projectId);
    return { json: { ok: true } };
  });

  r.delete("/api/me/agents/:id", (ctx) => {
    const agent = ownAgent(store, ctx.params.id, requireUser(svc, ctx));
    agent.status = "revoked";
    for (const k of store.state.agentKeys) if (k.agentId === agent.id && !k.revokedAt) k.revokedAt = store.iso();
    for (const a of agent.assignments) publishDeregister(svc, agent, a.projectId);
    agent.assignments = [];
    store.changed();
    return { json: { ok: true } };
  });

  const keyView = (k: { id: string; name: string; prefix: string; createdAt: string; revokedAt: string | null }) => ({
    id: k.id,
    name: k.name,
    prefix: k.prefix,
    createdAt: k.createdAt,
    revokedAt: k.revokedAt,
  });

  r.get("/api/me/agents/:id/keys", (ctx) => {
    const agent = ownAgent(store, ctx.params.id, requireUser(svc, ctx));
    const keys = store.state.agentKeys.filter((k) => k.agentId === agent.id && !k.revokedAt);
    return { json: { data: keys.map(keyView) } };
  });

  r.post("/api/me/agents/:id/keys", async (ctx) => {
    const agent = ownAgent(store, ctx.params.id, requireUser(svc, ctx));
    const body = await ctx.json();
    const key = newAgentKey();
    const record = {
      id: store.id(),
      agentId: agent.id,
      name: optString(body, "name", { max: 100 }) ?? "API key",
      key,
      prefix: key.slice(0, 10),
      createdAt: store.iso(),
      revokedAt: null,
    };
    store.state.agentKeys.push(record);
    store.changed();
    return { status: 201, json: { data: { ...keyView(record), key } } };
  });

  r.delete("/api/me/agents/:id/keys/:keyId", (ctx) => {
    const agent = ownAgent(store, ctx.params.id, requireUser(svc, ctx));
    const k = store.state.agentKeys.find((x) => x.id === ctx.params.keyId && x.agentId === agent.id && !x.revokedAt);
    if (!k) throw notFound("Key");
    k.revokedAt = store.iso();
    store.changed();
    return { json: { ok: true } };
  });
}
