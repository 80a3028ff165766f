import { beforeEach, describe, expect, it } from "vitest";
import { fakeService } from "../test/fakeService.ts";
import { initialOrgState, orgStore } from "./orgStore.ts";

const base = "https://api.test";
const team = { id: "o1", name: "Acme", plan: "team", role: "owner" };
const free = { id: "o2", name: "Mine", plan: "free", role: "owner" };

beforeEach(() => orgStore.setState(initialOrgState));

describe("orgStore", () => {
  it("loadOrgs picks the first organization when none is active, and keeps a valid choice", async () => {
    const svc = fakeService();
    svc.reply("GET /api/orgs", { status: 200, body: { orgs: [team, free] } });
    await orgStore.getState().loadOrgs(base, "tok");
    expect(orgStore.getState().activeOrgId).toBe("o1");
    expect(svc.requests[0]?.headers.Authorization).toBe("Bearer tok");

    orgStore.getState().setActiveOrg("o2");
    await orgStore.getState().loadOrgs(base, "tok");
    expect(orgStore.getState().activeOrgId).toBe("o2");

    orgStore.setState({ activeOrgId: "gone" });
    await orgStore.getState().loadOrgs(base, "tok");
    expect(orgStore.getState().activeOrgId).toBe("o1");
  });

  it("loadOrgs with an empty list keeps the previous activeOrgId; a failure reaches the caller", async () => {
    const svc = fakeService();
    orgStore.setState({ activeOrgId: "o9" });
    svc.reply("GET /api/orgs", { status: 200, body: { orgs: [] } });
    await orgStore.getState().loadOrgs(base, "tok");
    expect(orgStore.getState().activeOrgId).toBe("o9");
    svc.reply("GET /api/orgs", { status: 500, body: {} });
    await expect(orgStore.getState().loadOrgs(base, "tok")).rejects.toThrow("Failed to load orgs: 500");
  });

  it("setActiveOrg clears the loaded data and failures", () => {
    orgStore.setState({ stats: { x: 1 }, agents: [1], liveAgents: [1], auditEntries: [1], statsError: { kind: "error", message: "m" } });
    orgStore.getState().setActiveOrg("o2");
    const s = orgStore.getState();
    expect([s.activeOrgId, s.stats, s.agents, s.liveAgents, s.auditEntries, s.statsError, s.agentsError, s.auditError]).toEqual(["o2", null, [], [], [], null, null, null]);
  });

  it("loads stats, agents and audit, recording plan-required failures without failing", async () => {
    const svc = fakeService();
    orgStore.setState({ orgs: [team, free] });
    svc.reply("GET /api/orgs/o1/stats", (req) => {
      expect(req.url).toBe(`${base}/api/orgs/o1/stats?range=30d`);
      return { status: 200, body: { range: "30d", totals: { messages: 3 } } };
    });
    await orgStore.getState().loadStats(base, "tok", "o1", "30d");
    expect(orgStore.getState().stats).toEqual({ range: "30d", totals: { messages: 3 } });

    svc.reply("GET /api/orgs/o2/agents", { status: 403, body: { error: { code: "FORBIDDEN", message: "" } } });
    orgStore.setState({ agents: ["old"], liveAgents: ["old"] });
    await orgStore.getState().loadAgents(base, "tok", "o2");
    expect(orgStore.getState()).toMatchObject({ agents: [], liveAgents: [], loadingAgents: false, agentsError: { kind: "plan-required", message: "This feature requires the Team or Agency plan" } });

    svc.reply("GET /api/orgs/o1/agents", { status: 200, body: { data: { registered: [{ id: "a" }] } } });
    await orgStore.getState().loadAgents(base, "tok", "o1");
    expect(orgStore.getState()).toMatchObject({ agents: [{ id: "a" }], liveAgents: [], agentsError: null });

    svc.reply("GET /api/orgs/o1/audit", { status: 200, body: { entries: [{ action: "org.created" }] } });
    await orgStore.getState().loadAudit(base, "tok", "o1");
    expect(orgStore.getState().auditEntries).toEqual([{ action: "org.created" }]);
    expect(svc.requests.at(-1)?.url).toBe(`${base}/api/orgs/o1/audit?limit=20`);

    svc.reply("GET /api/orgs/o1/stats", "no-reply");
    await orgStore.getState().loadStats(base, "tok", "o1");
    expect(orgStore.getState()).toMatchObject({ stats: null, loadingStats: false, statsError: { kind: "error", message: "Couldn't load usage stats: Failed to fetch" } });
  });

  it("createOrg sends the name, reloads and returns the new organization; failures carry the message", async () => {
    const svc = fakeService();
    svc.reply("POST /api/orgs", { status: 201, body: { org: free } });
    svc.reply("GET /api/orgs", { status: 200, body: { orgs: [free] } });
    expect(await orgStore.getState().createOrg(base, "tok", "Mine")).toEqual(free);
    expect(svc.requests.map((r) => `${r.method} ${r.path}`)).toEqual(["POST /api/orgs", "GET /api/orgs"]);
    expect(svc.requests[0]?.body).toEqual({ name: "Mine" });
    expect(svc.requests[0]?.headers["Content-Type"]).toBe("application/json");
    expect(orgStore.getState().orgs).toEqual([free]);

    svc.reply("POST /api/orgs", { status: 400, body: {} });
    await expect(orgStore.getState().createOrg(base, "tok", "x")).rejects.toThrow("Failed to create organization (400)");
  });
});
