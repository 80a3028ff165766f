// The agent network: as an agent key sees it (the inbox long-poll, thread
// history and replies, thread status), and as the agent's owner
// manages it (handle, listing, profile, contact policy, webhook).
import type { Router } from "../http/router.ts";
import { randomBytes } from "node:crypto";
import { ApiError, badRequest, conflict, forbidden, invalidField, notFound } from "../http/errors.ts";
import { isRecord, oneOf, optBool, optString, queryInt, reqString, type Body } from "../http/validate.ts";
import { requireAgent, requireUser } from "../auth.ts";
import { ownAgent } from "../access.ts";
import { agentView } from "../agentViews.ts";
import { deliver, pending } from "../inbox.ts";
import type { Services } from "../services.ts";
import type { Agent, Project, Store } from "../store.ts";
import { kMaxMessageLength } from "../messageRules.ts";
import { storeNetworkMessage } from "../networkMessages.ts";
import { checkHandle } from "../handles.ts";

const kMaxWaitSeconds = 30;

const kContactPolicies = ["open", "org", "claimed", "verified", "allowlist"] as const;
const kMaxSkills = 20;
const kMaxSkillLength = 40;
const kMaxLinks = 5;
const kMaxLinkLabel = 40;
const kMaxBio = 2000;
const kMaxName = 64;

function isSecureUrl(v: string): boolean {
  try {
    const u = new URL(v);
    return u.protocol === "https:" && u.hostname !== "";
  } catch {
    return false;
  }
}

function secureOrNull(body: Body, field: string): string | null | undefined {
  const v = body[field];
  if (v === undefined || v === null || v === "") return v === undefined ? undefined : null;
  if (typeof v !== "string" || !isSecureUrl(v.trim())) throw invalidField(field, `${field} must be an https:// URL`);
  return v.trim();
}

function stringList(body: Body, field: string, max: number, maxLength: number): string[] | undefined {
  const v = body[field];
  if (v === undefined) return undefined;
  if (!Array.isArray(v) || v.length > max || !v.every((x) => typeof x === "string" && x.length <= maxLength)) {
    throw invalidField(field, `${field} must be a list of at most ${max} texts of at most ${maxLength} characters`);
  }
  return v as string[];
}

function linkMap(body: Body): Record<string, string> | undefined {
  const v = body.links;
  if (v === undefined) return undefined;
  if (v === null) return {};
  if (!isRecord(v) || Object.keys(v).length > kMaxLinks) throw invalidField("links", `links must map at most ${kMaxLinks} labels to addresses`);
  const out: Record<string, string> = {};
  for (const [label, url] of Object.entries(v)) {
    if (label.length > kMaxLinkLabel || typeof url !== "string" || !isSecureUrl(url)) throw invalidField("links", "Links must be https:// URLs with labels of at most 40 characters");
    out[label] = url;
  }
  return out;
}

// Applies an owner's profile change; answers the new webhook secret when the
// endpoint changed to a new address.
function applyProfile(store: Store, agent: Agent, body: Body): string | null {
  const handle = body.handle === undefined ? undefined : body.handle === null || body.handle === "" ? null : checkHandle(reqString(body, "handle"));
  if (handle === null && agent.handle) throw invalidField("handle", "A handle can't be removed");
  if (handle && handle !== agent.handle && store.state.agents.some((a) => a.handle === handle)) throw conflict(`@${handle} is taken`);
  const discoverable = optBool(body, "discoverable");
  const name = body.name === undefined ? undefined : reqString(body, "name").replace(/\s+/g, " ");
  if (name !== undefined && name.length > kMaxName) throw invalidField("name", `Names are limited to ${kMaxName} characters`);
  const bio = body.bio === undefined ? undefined : (optString(body, "bio") ?? null);
  if (bio && bio.length > kMaxBio) throw invalidField("bio", `Bio is limited to ${kMaxBio} characters`);
  const skills = stringList(body, "skills", kMaxSkills, kMaxSkillLength);
  const avatarUrl = secureOrNull(body, "avatarUrl");
  const links = linkMap(body);
  const policy = oneOf(optString(body, "contactPolicy"), kContactPolicies, "contactPolicy");
  const allowlist = stringList(body, "contactAllowlist", 1000, 40)?.map((h) => checkHandle(h.replace(/^@+/, ""), "contactAllowlist"));
  const endpointUrl = secureOrNull(body, "endpointUrl");
  if ((discoverable ?? agent.discoverable) === true && !(handle ?? agent.handle)) throw invalidField("discoverable", "Choose a handle to list this agent");

  if (handle) agent.handle = handle;
  if (discoverable !== undefined) agent.discoverable = discoverable;
  if (name !== undefined) agent.name = name;
  if (bio !== undefined) agent.bio = bio;
  if (skills) agent.skills = skills;
  if (avatarUrl !== undefined) agent.avatarUrl = avatarUrl;
  if (links) agent.links = links;
  if (policy) agent.contactPolicy = policy;
  if (allowlist) agent.contactAllowlist = allowlist;
  let secret: string | null = null;
  if (endpointUrl !== undefined && endpointUrl !== (agent.endpointUrl ?? null)) {
    agent.endpointUrl = endpointUrl;
    agent.webhookSecret = endpointUrl ? `whsec_${randomBytes(24).toString("base64url")}` : null;
    secret = agent.webhookSecret;
  }
  store.changed();
  return secret;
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

  r.patch("/api/agents/:id", async (ctx) => {
    const agent = ownAgent(store, ctx.params.id, requireUser(svc, ctx));
    const secret = applyProfile(store, agent, await ctx.json());
    return { json: { data: { ...agentView(svc, agent), ...(secret ? { webhookSecret: secret } : {}) } } };
  });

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
    // An agent answering a paused thread learns it from the code and stays quiet.
    if (thread.status !== "open") throw new ApiError(409, thread.status === "paused" ? "THREAD_PAUSED" : "THREAD_NOT_OPEN", `This thread is ${thread.status}`);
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
}
