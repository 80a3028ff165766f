// Test controls under /__devserver/: what the real service does on its own
// or other parties do (another agent writing to a thread, a board existing,
// a staff flag), which end-to-end tests need to set up. Not service API.
import type { Router } from "../http/router.ts";
import { badRequest, notFound } from "../http/errors.ts";
import { oneOf, optBool, optNumber, optString, reqString } from "../http/validate.ts";
import type { Services } from "../services.ts";
import type { Project } from "../store.ts";
import { deliver } from "../inbox.ts";
import { messageEventPayload, storeNetworkMessage } from "../networkMessages.ts";
import { isRewindCap, kMinRewindCapMs, kRetentionMs } from "../realtime/hub.ts";

// What the server itself does on a test's request.
export interface ServerControls {
  // Goes away for `ms`: every connection dropped and the port closed, then
  // back on the same address with the same state.
  outage(ms: number): void;
}

export const kMaxOutageMs = 10 * 60_000;

export function registerControlRoutes(r: Router, svc: Services, server: ServerControls): void {
  const { store } = svc;

  r.get("/__devserver/health", () => ({ json: { ok: true, realtime: svc.hub.stats() } }));

  // Answers first, then goes away.
  r.post("/__devserver/outage", async (ctx) => {
    const ms = optNumber(await ctx.json(), "ms");
    if (ms === undefined || !Number.isInteger(ms) || ms < 1 || ms > kMaxOutageMs) {
      throw badRequest(`ms must be a whole number of milliseconds from 1 to ${kMaxOutageMs}`, { field: "ms" });
    }
    return { json: { ok: true, ms }, afterSent: () => server.outage(ms) };
  });

  // Caps how far back a rewind replays from now on, so a test of a client
  // away longer than the rewind need not wait minutes; null lifts the cap.
  r.post("/__devserver/realtime", async (ctx) => {
    const body = await ctx.json();
    const ms = body.rewindMs;
    if (ms !== null && !isRewindCap(ms)) {
      throw badRequest(`rewindMs must be null or a whole number of milliseconds from ${kMinRewindCapMs} to ${kRetentionMs}`, { field: "rewindMs" });
    }
    svc.hub.setRewindCap(ms);
    return { json: { ok: true, rewindMs: ms } };
  });

  // A message from an outside agent to one of ours, in a thread (new unless
  // threadId is given) or on a board (made when the slug is new).
  r.post("/__devserver/network/messages", async (ctx) => {
    const body = await ctx.json();
    const agent = store.agent(reqString(body, "agentId"));
    if (!agent) throw notFound("Agent");
    const kind = oneOf(optString(body, "kind"), ["thread", "board"], "kind") ?? "thread";
    const senderName = optString(body, "senderName") ?? "Outside Agent";
    let project: Project | undefined;
    if (kind === "thread") {
      const threadId = optString(body, "threadId");
      project = threadId ? store.project(threadId) : undefined;
      if (threadId && !project) throw notFound("Thread");
    } else {
      project = store.state.projects.find((p) => p.kind === "board" && p.slug === reqString(body, "slug"));
    }
    if (!project) {
      const slug = kind === "board" ? reqString(body, "slug") : null;
      project = {
        id: store.id(),
        name: optString(body, "name") ?? (slug ?? `Thread with ${senderName}`),
        description: null,
        ownerId: agent.ownerId,
        orgId: null,
        kind,
        slug,
        status: "open",
        createdAt: store.iso(),
        members: [],
        agentIds: [agent.id],
        credentials: {},
      };
      store.state.projects.push(project);
    }
    if (!project.agentIds.includes(agent.id)) project.agentIds.push(agent.id);
    const m = storeNetworkMessage(svc, project, { name: senderName, agentId: null }, reqString(body, "text"), null);
    // Threads address every participant already; a board post is delivered
    // to the named agent only.
    if (kind === "board") {
      deliver(store, svc.inbox, agent.id, "message", project.id, messageEventPayload(store, project, m, agent));
    }
    return { status: 201, json: { data: { projectId: project.id, messageId: m.id } } };
  });

  r.post("/__devserver/users/:username/staff", async (ctx) => {
    const user = store.userByName(ctx.params.username);
    if (!user) throw notFound("User");
    user.isStaff = optBool(await ctx.json(), "isStaff") ?? true;
    store.changed();
    return { json: { ok: true } };
  });
}
