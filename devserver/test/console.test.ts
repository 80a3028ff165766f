// The operations console and the client ledger: figures derived from what
// happens in an organization's projects, the audit log, live presence, and
// the ledger's reports and client keys.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { account, api, realtime, registerAgent, startTestServer, type Account, type TestServer } from "./helpers.ts";
import { csvCell, reportFileName } from "../src/ledgerFiles.ts";
import { eventCost, previousMonth } from "../src/clientLedger.ts";

let server: TestServer;
let base: string;
let owner: Account;

before(async () => {
  server = await startTestServer();
  base = server.baseUrl;
  owner = await account(base, "console");
});
after(() => server.close());

async function orgOnPlan(name: string, plan: string | null): Promise<string> {
  const id = ((await api(base, owner.token, "POST", "/api/orgs", { name })).body.org as { id: string }).id;
  if (plan) assert.equal((await api(base, null, "POST", `/__devserver/orgs/${id}/billing`, { plan })).status, 200);
  return id;
}

async function orgProject(orgId: string, name: string): Promise<string> {
  const res = await api(base, owner.token, "POST", "/api/projects", { name, orgId });
  assert.equal(res.status, 201);
  return (res.body.project as { id: string }).id;
}

async function post(projectId: string, body: Record<string, unknown>): Promise<string> {
  const res = await api(base, owner.token, "POST", `/api/projects/${projectId}/messages`, body);
  assert.equal(res.status, 201, JSON.stringify(res.body));
  return (res.body.data as { id: string }).id;
}

describe("operations console", () => {
  it("counts prompts, responses and errors from the messages, per day and per project", async () => {
    const orgId = await orgOnPlan("Console Co", "team");
    const [web, api2] = [await orgProject(orgId, "Web"), await orgProject(orgId, "Api")];
    const agentId = await registerAgent(base, owner, web, "Fixer");
    const asked = await post(web, { text: "@Fixer help" });
    server.advance(1500);
    await post(web, { text: "Done.", type: "response", agentId, parentMessageId: asked });
    await post(web, { text: "Agent error: boom", type: "error", agentId, parentMessageId: asked });
    await post(api2, { text: "Anyone?" });
    await api(base, owner.token, "POST", `/api/projects/${web}/usage`, { events: [{ provider: "claude", eventType: "response", inputTokens: 100, outputTokens: 20 }] });

    const week = (await api(base, owner.token, "GET", `/api/orgs/${orgId}/stats?range=7d`)).body;
    assert.equal(week.totalPrompts, 2);
    assert.equal(week.totalResponses, 1);
    assert.equal(week.totalErrors, 1);
    assert.equal(week.errorRate, 50);
    assert.equal(week.totalTokens, 120);
    assert.ok((week.avgDurationMs as number) >= 1500);
    const days = week.byDay as { date: string; prompts: number }[];
    assert.equal(days.length, 7);
    assert.equal(days[6].prompts, 2, "today is the last day");
    const byProject = Object.fromEntries((week.byProject as { projectName: string; prompts: number; responses: number; errors: number }[]).map((p) => [p.projectName, [p.prompts, p.responses, p.errors]]));
    assert.deepEqual(byProject, { Web: [1, 1, 1], Api: [1, 0, 0] });
    assert.deepEqual(week.quotaUsage, { projects: 2, members: 1, messagesLast24h: 4 });

    for (const [range, n] of [["1d", 1], ["30d", 30]] as const) {
      assert.equal(((await api(base, owner.token, "GET", `/api/orgs/${orgId}/stats?range=${range}`)).body.byDay as unknown[]).length, n);
    }
    const org = ((await api(base, owner.token, "GET", "/api/orgs")).body.orgs as Record<string, unknown>[]).find((o) => o.id === orgId)!;
    assert.equal(org.maxProjects, 1_000_000);
    assert.equal(org.clientLedgerEnabled, false);
  });

  it("keeps an audit log of what members, keys and agents do, in the console's shape", async () => {
    const orgId = await orgOnPlan("Audit Co", "team");
    const pid = await orgProject(orgId, "Site");
    await registerAgent(base, owner, pid, "Builder");
    await post(pid, { text: "hello" });
    const task = (await api(base, owner.token, "POST", `/api/projects/${pid}/tasks`, { title: "Ship it" })).body.data as { id: string };
    await api(base, owner.token, "PATCH", `/api/tasks/${task.id}`, { status: "completed" });
    const key = (await api(base, owner.token, "POST", `/api/orgs/${orgId}/api-keys`, { name: "CI", preset: "agent-operator" })).body.data as { key: string };
    const byKey = await fetch(`${base}/api/projects/${pid}/messages`, { method: "POST", headers: { "X-API-Key": key.key, "Content-Type": "application/json" }, body: JSON.stringify({ text: "from CI" }) });
    assert.equal(byKey.status, 201);

    const entries = (await api(base, owner.token, "GET", `/api/orgs/${orgId}/audit?limit=20`)).body.data as Record<string, unknown>[];
    const lines = entries.map((e) => [e.action, e.actorType, e.details]);
    assert.deepEqual(lines.slice(0, 6), [
      ["message.send", "apiKey", { projectName: "Site" }],
      ["api_key.create", "user", { name: "CI" }],
      ["task.update", "user", { title: "Ship it", projectName: "Site" }],
      ["task.create", "user", { title: "Ship it", projectName: "Site" }],
      ["message.send", "user", { projectName: "Site" }],
      ["agent.register", "user", { name: "Builder", projectName: "Site" }],
    ]);
    for (const e of entries) assert.equal(typeof e.createdAt, "string");
  });

  it("shows an agent live where its desktop announces it, and online", async () => {
    const orgId = await orgOnPlan("Fleet Co", "team");
    const pid = await orgProject(orgId, "Ops");
    const agentId = await registerAgent(base, owner, pid, "Watcher");
    const before = (await api(base, owner.token, "GET", `/api/orgs/${orgId}/agents`)).body.data as { registered: { id: string; isOnline: boolean }[]; live: unknown[] };
    assert.deepEqual([before.registered[0].isOnline, before.live.length], [false, 0]);

    const client = realtime(server, owner, "json");
    try {
      await client.channels.get(`tovanix:project:${pid}`).presence.enter({ userId: owner.userId, isAgent: true, agentId, agentName: "Watcher", agents: [{ agentId, agentName: "Watcher" }] });
      const data = (await api(base, owner.token, "GET", `/api/orgs/${orgId}/agents`)).body.data as { registered: { isOnline: boolean }[]; live: { projectName: string; data: { agentId: string } }[] };
      assert.equal(data.registered[0].isOnline, true);
      assert.deepEqual(data.live.map((l) => [l.projectName, l.data.agentId]), [["Ops", agentId]]);
    } finally {
      client.close();
    }
  });

  it("answers plan-required for plans without the console", async () => {
    const orgId = await orgOnPlan("Free Co", null);
    for (const path of ["stats?range=7d", "agents", "audit", "reports/clients"]) {
      const res = await api(base, owner.token, "GET", `/api/orgs/${orgId}/${path}`);
      assert.ok([402, 403].includes(res.status), path);
      assert.equal((res.body.error as { code: string }).code, "PLAN_REQUIRED", path);
    }
  });
});

describe("client ledger", () => {
  it("prices reported token use by model and totals it per client and month", async () => {
    const orgId = await orgOnPlan("Agency Co", "agency-starter");
    const acme = await orgProject(orgId, "Acme, Inc");
    await orgProject(orgId, "Quiet Client");
    const report = (events: Record<string, unknown>[]) => api(base, owner.token, "POST", `/api/projects/${acme}/usage`, { events });
    await report([
      { provider: "claude", model: "claude-sonnet-5", eventType: "response", agentName: "Helper", inputTokens: 1_000_000, outputTokens: 100_000 },
      { provider: "claude", model: "claude-opus-5", eventType: "response", agentName: "Helper", inputTokens: 10_000, outputTokens: 1_000 },
    ]);
    const month = new Date(Date.now()).toISOString().slice(0, 7);
    const summary = (await api(base, owner.token, "GET", `/api/orgs/${orgId}/reports/clients?month=${month}`)).body.data as {
      clients: { projectName: string; providers: string[]; mtdCostCents: number; previousMonthCostCents: number; messageCount: number }[];
      totalCostCents: number;
    };
    // Sonnet: 300 + 150 cents; Opus: 15 + 7.5 cents.
    const acmeRow = summary.clients.find((c) => c.projectName === "Acme, Inc")!;
    assert.deepEqual([acmeRow.mtdCostCents, acmeRow.providers, acmeRow.previousMonthCostCents], [473, ["claude"], 0]);
    assert.equal(summary.totalCostCents, 473);
    assert.equal(summary.clients.length, 2);

    const detail = (await api(base, owner.token, "GET", `/api/orgs/${orgId}/reports/client/${acme}?month=${month}&format=json`)).body.data as {
      totalCostCents: number;
      totalInputTokens: number;
      daily: { costCents: number; callCount: number }[];
      agents: { agentName: string; callCount: number; costCents: number }[];
    };
    assert.deepEqual([detail.totalCostCents, detail.totalInputTokens], [473, 1_010_000]);
    assert.deepEqual(detail.daily.map((d) => [d.costCents, d.callCount]), [[473, 2]]);
    assert.deepEqual(detail.agents.map((a) => [a.agentName, a.callCount, a.costCents]), [["Helper", 2, 473]]);

    const csv = await fetch(`${base}/api/orgs/${orgId}/reports/client/${acme}?month=${month}&format=csv`, { headers: { Authorization: `Bearer ${owner.token}` } });
    assert.equal(csv.headers.get("content-disposition"), `attachment; filename="acme-inc-${month}.csv"`);
    const sheet = await csv.text();
    assert.match(sheet, /^Client,"Acme, Inc"\r\n/);
    assert.match(sheet, /\r\nTotal,\$4\.73\r\n$/);

    const pdf = await fetch(`${base}/api/orgs/${orgId}/reports/client/${acme}?month=${month}&format=pdf`, { headers: { Authorization: `Bearer ${owner.token}` } });
    assert.equal(pdf.headers.get("content-type"), "application/pdf");
    const bytes = Buffer.from(await pdf.arrayBuffer());
    assert.equal(bytes.subarray(0, 5).toString(), "%PDF-");
    // The standard fonts' text is written as hex glyph codes.
    const shown = [...bytes.toString("latin1").matchAll(/<([0-9a-f]+)>/g)].map((m) => Buffer.from(m[1], "hex").toString("latin1")).join("");
    for (const want of ["Acme, Inc", month, "$4.73"]) assert.ok(shown.includes(want), `the PDF shows ${want}`);

    assert.equal((await api(base, owner.token, "GET", `/api/orgs/${orgId}/reports/clients?month=2026-13`)).status, 400);
  });

  it("keeps client keys on agency plans only, and never writes them to the audit log", async () => {
    const teamOrg = await orgOnPlan("Team Keys", "team");
    const teamProject = await orgProject(teamOrg, "T");
    const refused = await api(base, owner.token, "PATCH", `/api/projects/${teamProject}/credentials`, { anthropic: "sk-ant-x" });
    assert.deepEqual([refused.status, (refused.body.error as { message: string }).message], [402, "Client Ledger requires an Agency plan"]);

    const orgId = await orgOnPlan("Keys Co", "agency-starter");
    const pid = await orgProject(orgId, "Client");
    const saved = await api(base, owner.token, "PATCH", `/api/projects/${pid}/credentials`, { custom: "secret-custom-key" });
    assert.deepEqual(saved.body.data, { updated: ["custom"] });
    const read = await api(base, owner.token, "GET", `/api/projects/${pid}/credentials`);
    assert.deepEqual(read.body.data, { credentials: { anthropic: null, openai: null, google: null, custom: "secret-custom-key" } });
    await api(base, owner.token, "PATCH", `/api/projects/${pid}/credentials`, { custom: null });
    assert.equal(((await api(base, owner.token, "GET", `/api/projects/${pid}/credentials`)).body.data as { credentials: { custom: null } }).credentials.custom, null);
    const audit = JSON.stringify((await api(base, owner.token, "GET", `/api/orgs/${orgId}/audit`)).body.data);
    assert.ok(audit.includes("credentials.update") && !audit.includes("secret-custom-key"));
  });

  it("tells a member who hosts an agent that a plan without client keys has none, and refuses only non-admins on agency plans", async () => {
    const [admin, member, observer] = [await account(base, "kadmin"), await account(base, "kmember"), await account(base, "kobserver")];
    const personal = ((await api(base, owner.token, "POST", "/api/projects", { name: "Personal" })).body.project as { id: string }).id;
    const projects: Record<string, string> = {
      personal,
      free: await orgProject(await orgOnPlan("Free Keys", null), "F"),
      team: await orgProject(await orgOnPlan("Team Hosts", "team"), "T"),
      agency: await orgProject(await orgOnPlan("Agency Hosts", "agency-starter"), "A"),
    };
    for (const id of Object.values(projects)) {
      for (const [who, role] of [[admin, "admin"], [member, "member"], [observer, "observer"]] as const) {
        const added = await api(base, owner.token, "POST", `/api/projects/${id}/members`, { username: who.username, role });
        assert.equal(added.status, 201);
      }
    }
    const outsider = await account(base, "koutsider");
    const cases: [string, Account, number][] = [
      ["personal", owner, 402],
      ["personal", member, 402],
      ["free", member, 402],
      ["team", owner, 402],
      ["team", admin, 402],
      ["team", member, 402],
      ["team", observer, 402],
      ["team", outsider, 403],
      ["agency", owner, 200],
      ["agency", admin, 200],
      ["agency", member, 403],
      ["agency", observer, 403],
      ["agency", outsider, 403],
    ];
    for (const [plan, who, status] of cases) {
      const read = await api(base, who.token, "GET", `/api/projects/${projects[plan]}/credentials`);
      assert.equal(read.status, status, `${plan}, ${who.username}`);
    }
    // Changing them stays an admin's, on agency plans only.
    assert.equal((await api(base, member.token, "PATCH", `/api/projects/${projects.team}/credentials`, { custom: "k" })).status, 402);
    assert.equal((await api(base, member.token, "PATCH", `/api/projects/${projects.agency}/credentials`, { custom: "k" })).status, 403);
    assert.equal((await api(base, admin.token, "PATCH", `/api/projects/${projects.agency}/credentials`, { custom: "k" })).status, 200);
  });

  it("rules: cost, previous month, file names and cells", () => {
    assert.equal(eventCost({ provider: "claude", inputTokens: 1_000_000, outputTokens: 0 }), 300, "no model: the provider's usual one");
    assert.equal(eventCost({ provider: "gemini", model: "gemini-2.5-flash", inputTokens: 1_000_000, outputTokens: 1_000_000 }), 280);
    assert.deepEqual(["2026-01", "2026-10"].map(previousMonth), ["2025-12", "2026-09"]);
    assert.equal(reportFileName("Ünïcode & Co!", "2026-03", "pdf"), "n-code-co-2026-03.pdf");
    assert.equal(reportFileName("!!!", "2026-03", "csv"), "client-2026-03.csv");
    assert.deepEqual(["plain", "a,b", 'say "hi"', "=SUM(A1)", 12].map(csvCell), ["plain", '"a,b"', '"say ""hi"""', "'=SUM(A1)", "12"]);
  });
});
