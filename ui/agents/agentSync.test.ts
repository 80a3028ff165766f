import { beforeEach, describe, expect, it, vi, type MockInstance } from "vitest";
import { authStore } from "../session/authStore.ts";
import { settingsStore } from "../platform/settingsStore.ts";
import { defaultSettings } from "../platform/appSettings.ts";
import { contactsStore, contactFromServer } from "../chat/contactsStore.ts";
import { fakeService, type FakeService } from "../test/fakeService.ts";
import { localAgentsStore } from "./localAgentsStore.ts";
import { deregisterAgent, ensureAgent, syncAgents } from "./agentSync.ts";
import { localAgent, serviceAgent } from "../test/localAgent.ts";

const base = "https://api.test";
const flush = () => new Promise((r) => setTimeout(r, 0));

const local = localAgent;

const remote = serviceAgent;

let svc: FakeService;
let warn: MockInstance<typeof console.warn>;

const calls = () => svc.requests.map((r) => `${r.method} ${r.path}`);
const agentIds = () => localAgentsStore.getState().projects.map((a) => a.agentId);
const warnings = () => warn.mock.calls.map((args) => args.join(" "));

beforeEach(() => {
  svc = fakeService();
  warn = vi.spyOn(console, "warn").mockImplementation(() => {});
  settingsStore.getState().setSettings({ ...defaultSettings(), apiBaseUrl: base, machineName: "studio" });
  authStore.getState().setAuth("tok", "u1", "ann");
  contactsStore.setState({ contacts: new Map() });
  localAgentsStore.getState().setProjects([]);
  svc.reply("POST /api/agents/a1/heartbeat", { status: 200, body: { ok: true } });
  svc.reply("PUT /api/me/agents/a1/host-config", { status: 200, body: { ok: true } });
});

describe("ensureAgent", () => {
  it("registers, sends the host configuration, stores the id and sends a heartbeat", async () => {
    settingsStore.getState().setSettings({ ...defaultSettings(), apiBaseUrl: base, machineName: "" });
    localAgentsStore.getState().setProjects([local({ agentInstructions: "", agentProvider: "ollama", customCommand: "" })]);
    svc.reply("POST /api/me/agents", { status: 201, body: { data: { id: "a1" } } });

    expect(await ensureAgent(local({ agentInstructions: "", agentProvider: "ollama", customCommand: "" }))).toEqual({ ok: true, agentId: "a1" });

    expect(calls()).toEqual(["POST /api/me/agents", "PUT /api/me/agents/a1/host-config", "POST /api/agents/a1/heartbeat"]);
    // Empty instructions and machine name are left out; an unknown provider is "custom".
    expect(svc.requests[0]?.body).toEqual({ name: "Builder", provider: "custom", kind: "desktop", projectId: "p1" });
    expect(svc.requests[0]?.headers.Authorization).toBe("Bearer tok");
    expect(svc.requests[1]?.body).toEqual({ capability: "standard" });
    expect(agentIds()).toEqual(["a1"]);
  });

  it("sends the instructions, machine name and custom command when present", async () => {
    svc.reply("POST /api/me/agents", { status: 200, body: { data: { id: "a1" } } });
    await ensureAgent(local({ agentProvider: "custom", capability: "full", customCommand: "run {prompt}" }));
    expect(svc.requests[0]?.body).toEqual({ name: "Builder", instructions: "Build.", provider: "custom", kind: "desktop", machineName: "studio", projectId: "p1" });
    expect(svc.requests[1]?.body).toEqual({ machineName: "studio", capability: "full", customCommand: "run {prompt}" });
  });

  it("signed out: fails with the notice and sends nothing", async () => {
    authStore.getState().clearAuth();
    expect(await ensureAgent(local())).toEqual({ ok: false, message: "Not signed in to the server" });
    settingsStore.getState().setSettings({ ...defaultSettings(), apiBaseUrl: "" });
    authStore.getState().setAuth("tok", "u1", "ann");
    expect(await ensureAgent(local())).toEqual({ ok: false, message: "Not signed in to the server" });
    expect(svc.requests).toEqual([]);
  });

  it.each<[string, { status: number; body?: unknown; text?: string }, { status: number; code?: string; message: string }, string]>([
    [
      "the envelope",
      { status: 403, body: { error: { code: "PLAN_LIMIT", message: "Agent limit reached", details: { max: 3 } } } },
      { status: 403, code: "PLAN_LIMIT", message: "Agent limit reached" },
      '[agentSync] ensureAgent "Builder" failed: 403 PLAN_LIMIT Agent limit reached',
    ],
    [
      "the short form with a code beside it",
      { status: 400, body: { error: "name is required", code: "VALIDATION" } },
      { status: 400, code: "VALIDATION", message: "name is required" },
      '[agentSync] ensureAgent "Builder" failed: 400 VALIDATION name is required',
    ],
    ["the short form", { status: 404, body: { error: "Project not found" } }, { status: 404, message: "Project not found" }, '[agentSync] ensureAgent "Builder" failed: 404  Project not found'],
    ["an empty body", { status: 502, text: "" }, { status: 502, message: "HTTP 502" }, '[agentSync] ensureAgent "Builder" failed: 502  HTTP 502'],
    ["a body that is not JSON", { status: 500, text: "upstream exploded" }, { status: 500, message: "upstream exploded" }, '[agentSync] ensureAgent "Builder" failed: 500  upstream exploded'],
  ])("a failed reply with %s is logged and returned", async (_label, reply, failure, line) => {
    svc.reply("POST /api/me/agents", reply);
    expect(await ensureAgent(local())).toEqual({ ok: false, ...failure });
    expect(warnings()).toEqual([line]);
    expect(calls()).toEqual(["POST /api/me/agents"]);
  });

  it("no reply: logs and returns the error's text without a status", async () => {
    svc.reply("POST /api/me/agents", "no-reply");
    expect(await ensureAgent(local())).toEqual({ ok: false, message: "Failed to fetch" });
    expect(warnings()).toEqual(["[agentSync] ensureAgent failed: Failed to fetch"]);
  });

  it.each([{ data: {} }, { data: { id: 7 } }, {}, null])("a reply without a string data.id (%j) fails without further calls", async (body) => {
    svc.reply("POST /api/me/agents", { status: 201, body });
    expect(await ensureAgent(local())).toEqual({ ok: false, message: "Server returned no agent id" });
    expect(calls()).toEqual(["POST /api/me/agents"]);
  });

  it("logs a failed host configuration and heartbeat without failing", async () => {
    svc.reply("POST /api/me/agents", { status: 201, body: { data: { id: "a1" } } });
    svc.reply("PUT /api/me/agents/a1/host-config", { status: 500, body: { error: "boom" } });
    svc.reply("POST /api/agents/a1/heartbeat", "no-reply");
    expect(await ensureAgent(local({ agentId: "a1" }))).toEqual({ ok: true, agentId: "a1" });
    await flush();
    expect(warnings().sort()).toEqual(["[agentSync] heartbeat failed: Failed to fetch", '[agentSync] host-config for "Builder" failed: 500']);
  });
});

describe("syncAgents", () => {
  const listAgents = (...agents: unknown[]) => svc.reply("GET /api/me/agents", { status: 200, body: { data: agents } });

  it("matches an agent whose stored id is listed as not active by name, and just sends a heartbeat", async () => {
    localAgentsStore.getState().setProjects([local({ agentId: "old", agentName: "builder " })]);
    listAgents(remote({ id: "old", status: "revoked" }), remote({ id: "a1" }));
    await syncAgents();
    expect(agentIds()).toEqual(["a1"]);
    expect(calls()).toEqual(["GET /api/me/agents", "POST /api/agents/a1/heartbeat"]);
  });

  it("registers the agent when two same-name agents qualify and neither is assigned, outside any organization", async () => {
    localAgentsStore.getState().setProjects([local()]);
    listAgents(remote({ id: "x", assignments: [] }), remote({ id: "y", assignments: [] }));
    svc.reply("POST /api/me/agents", { status: 201, body: { data: { id: "a1" } } });
    await syncAgents();
    expect(calls()).toEqual(["GET /api/me/agents", "POST /api/me/agents", "PUT /api/me/agents/a1/host-config", "POST /api/agents/a1/heartbeat"]);
    expect(agentIds()).toEqual(["a1"]);
  });

  it("takes the same-name agent of the project's organization", async () => {
    contactsStore.getState().upsertContact(contactFromServer({ id: "p1", name: "Alpha", orgId: "o1" }, undefined));
    localAgentsStore.getState().setProjects([local()]);
    listAgents(remote({ id: "x", assignments: [], orgId: "o2" }), remote({ id: "a1", assignments: [{ projectId: "p1" }], orgId: "o1", name: "BUILDER" }));
    await syncAgents();
    expect(agentIds()).toEqual(["a1"]);
    expect(calls()).toEqual(["GET /api/me/agents", "POST /api/agents/a1/heartbeat"]);
  });

  it("re-registers an agent whose instructions changed with the same id", async () => {
    localAgentsStore.getState().setProjects([local({ agentId: "a1", agentInstructions: "Build faster." })]);
    listAgents(remote());
    svc.reply("POST /api/me/agents", { status: 200, body: { data: { id: "a1" } } });
    await syncAgents();
    expect(calls()).toEqual(["GET /api/me/agents", "POST /api/me/agents", "PUT /api/me/agents/a1/host-config", "POST /api/agents/a1/heartbeat"]);
    expect(svc.requests[1]?.body).toMatchObject({ instructions: "Build faster." });
    expect(agentIds()).toEqual(["a1"]);
  });

  it("re-registers an agent that is not assigned to the project", async () => {
    localAgentsStore.getState().setProjects([local({ agentId: "a1" })]);
    listAgents(remote({ assignments: [{ projectId: "p2" }] }));
    svc.reply("POST /api/me/agents", { status: 200, body: { data: { id: "a1" } } });
    await syncAgents();
    expect(calls()).toContain("POST /api/me/agents");
  });

  it("only sends a heartbeat when just the capability changed", async () => {
    localAgentsStore.getState().setProjects([local({ agentId: "a1", capability: "full" })]);
    listAgents(remote());
    await syncAgents();
    expect(calls()).toEqual(["GET /api/me/agents", "POST /api/agents/a1/heartbeat"]);
  });

  it("registers every local agent when the service lists none, so a failed registration is retried", async () => {
    localAgentsStore.getState().setProjects([local()]);
    svc.reply("GET /api/me/agents", { status: 200, body: { data: "none" } });
    svc.reply("POST /api/me/agents", { status: 201, body: { data: { id: "a1" } } });
    await syncAgents();
    expect(calls()).toContain("POST /api/me/agents");
  });

  it.each<[string, () => void]>([
    ["without local agents", () => localAgentsStore.getState().setProjects([])],
    ["when the list fails", () => svc.reply("GET /api/me/agents", { status: 500, body: { error: "down" } })],
    ["when the list gets no reply", () => svc.reply("GET /api/me/agents", "no-reply")],
    ["signed out", () => authStore.getState().clearAuth()],
  ])("does nothing %s", async (_label, arrange) => {
    localAgentsStore.getState().setProjects([local()]);
    arrange();
    await syncAgents();
    expect(calls().filter((c) => c !== "GET /api/me/agents")).toEqual([]);
    expect(agentIds().filter(Boolean)).toEqual([]);
  });

  it("goes on with the other agents when one fails, and logs the failure", async () => {
    const names = ["A", "B", "C"];
    localAgentsStore.getState().setProjects(names.map((agentName) => local({ agentName })));
    listAgents();
    svc.reply("POST /api/me/agents", (req) => {
      const name = (req.body as { name: string }).name;
      return name === "A" ? { status: 500, body: { error: { code: "INTERNAL", message: "boom" } } } : { status: 201, body: { data: { id: `id-${name}` } } };
    });
    await syncAgents();
    expect(agentIds()).toEqual([undefined, "id-B", "id-C"]);
    expect(warnings()).toContain('[agentSync] sync of "A" failed: boom');
  });

  it("reads each agent from the store when its task runs", async () => {
    localAgentsStore.getState().setProjects([local({ agentName: "A" }), local({ agentName: "B" })]);
    listAgents();
    svc.reply("POST /api/me/agents", (req) => {
      // While A registers, B is removed by a screen.
      localAgentsStore.getState().removeAgent("p1", "B");
      return { status: 201, body: { data: { id: `id-${(req.body as { name: string }).name}` } } };
    });
    await syncAgents();
    expect(svc.requests.filter((r) => r.path === "/api/me/agents" && r.method === "POST").map((r) => (r.body as { name: string }).name)).toEqual(["A"]);
  });
});

describe("syncAgents concurrency", () => {
  interface Pending {
    name: string;
    resolve(): void;
  }

  it("runs at most 4 sync tasks at a time, in list order", async () => {
    const pending: Pending[] = [];
    let inFlight = 0;
    let most = 0;
    vi.stubGlobal("fetch", (url: string, init: RequestInit = {}) => {
      const path = new URL(url).pathname;
      if (init.method === "POST" && path === "/api/me/agents") {
        const name = (JSON.parse(String(init.body)) as { name: string }).name;
        inFlight += 1;
        most = Math.max(most, inFlight);
        return new Promise<Response>((resolve) =>
          pending.push({
            name,
            resolve: () => {
              inFlight -= 1;
              resolve(new Response(JSON.stringify({ data: { id: `id-${name}` } }), { status: 201 }));
            },
          }),
        );
      }
      if (path === "/api/me/agents") return Promise.resolve(new Response(JSON.stringify({ data: [] }), { status: 200 }));
      return Promise.resolve(new Response("{}", { status: 200 }));
    });
    const names = ["A", "B", "C", "D", "E", "F"];
    localAgentsStore.getState().setProjects(names.map((agentName) => local({ agentName })));

    const done = syncAgents();
    await flush();
    expect(pending.map((p) => p.name)).toEqual(["A", "B", "C", "D"]);

    pending[1]?.resolve();
    await flush();
    expect(pending.map((p) => p.name)).toEqual(["A", "B", "C", "D", "E"]);

    for (let i = 0; i < 10 && pending.length < names.length + 1; i++) {
      for (const p of [...pending]) p.resolve();
      await flush();
    }
    await done;
    expect(most).toBe(4);
    expect(pending.map((p) => p.name)).toEqual(names);
    expect(agentIds()).toEqual(names.map((n) => `id-${n}`));
  });
});

describe("deregisterAgent", () => {
  const deletes = () => svc.requests.filter((r) => r.method === "DELETE").map((r) => r.url.replace(base, ""));

  it.each<[string, { status: number; body?: unknown }, unknown[], string[]]>([
    ["revokes an agent left without assignments", { status: 200, body: { ok: true } }, [remote({ assignments: [] })], ["/api/me/agents/a1/assignments?projectId=p1", "/api/me/agents/a1"]],
    ["counts a 404 as released", { status: 404, body: { error: "Assignment not found" } }, [remote({ assignments: [] })], ["/api/me/agents/a1/assignments?projectId=p1", "/api/me/agents/a1"]],
    ["keeps an agent that is still assigned elsewhere", { status: 200, body: { ok: true } }, [remote({ assignments: [{ projectId: "p2" }] })], ["/api/me/agents/a1/assignments?projectId=p1"]],
    ["leaves an agent that is not active", { status: 200, body: { ok: true } }, [remote({ assignments: [], status: "suspended" })], ["/api/me/agents/a1/assignments?projectId=p1"]],
    ["leaves an agent the service does not list", { status: 200, body: { ok: true } }, [], ["/api/me/agents/a1/assignments?projectId=p1"]],
  ])("%s", async (_label, release, listed, expected) => {
    svc.reply("DELETE /api/me/agents/a1/assignments", release);
    svc.reply("GET /api/me/agents", { status: 200, body: { data: listed } });
    svc.reply("DELETE /api/me/agents/a1", { status: 200, body: { ok: true } });
    await deregisterAgent("a1", "p1");
    expect(deletes()).toEqual(expected);
    expect(warnings()).toEqual([]);
  });

  it("neither lists nor revokes while a local agent still uses the id", async () => {
    localAgentsStore.getState().setProjects([local({ projectId: "p2", agentId: "a1" })]);
    svc.reply("DELETE /api/me/agents/a1/assignments", { status: 200, body: { ok: true } });
    await deregisterAgent("a1", "p1");
    expect(calls()).toEqual(["DELETE /api/me/agents/a1/assignments"]);
  });

  it("logs failures and still decides on revoking", async () => {
    svc.reply("DELETE /api/me/agents/a1/assignments", { status: 500, body: { error: "boom" } });
    svc.reply("GET /api/me/agents", { status: 200, body: { data: [remote({ assignments: [] })] } });
    svc.reply("DELETE /api/me/agents/a1", { status: 403, body: { error: "no" } });
    await deregisterAgent("a1", "p1");
    expect(warnings()).toEqual(["[agentSync] removeAssignment a1/p1 failed: 500", "[agentSync] revoke a1 failed: 403"]);

    warn.mockClear();
    svc.reply("DELETE /api/me/agents/a1/assignments", "no-reply");
    svc.reply("DELETE /api/me/agents/a1", "no-reply");
    await deregisterAgent("a1", "p1");
    expect(warnings()).toEqual(["[agentSync] removeAssignment failed: Failed to fetch", "[agentSync] revoke failed: Failed to fetch"]);
  });

  it("a revoke answered 404 counts as done", async () => {
    svc.reply("DELETE /api/me/agents/a1/assignments", { status: 200, body: { ok: true } });
    svc.reply("GET /api/me/agents", { status: 200, body: { data: [remote({ assignments: [] })] } });
    svc.reply("DELETE /api/me/agents/a1", { status: 404, body: { error: "Agent not found" } });
    await deregisterAgent("a1", "p1");
    expect(warnings()).toEqual([]);
  });
});
