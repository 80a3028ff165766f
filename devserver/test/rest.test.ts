// REST endpoints: the main paths each calling screen relies on, and the
// refusals (401, 403, 404, validation) in both envelope forms.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { account, agentKey, api, project, registerAgent, startTestServer, type Account, type TestServer } from "./helpers.ts";
import { startDevServer } from "../src/server.ts";

let server: TestServer;
let base: string;
let owner: Account;
let outsider: Account;
let pid: string;

before(async () => {
  server = await startTestServer();
  base = server.baseUrl;
  owner = await account(base, "owner");
  outsider = await account(base, "outsider");
  pid = await project(base, owner);
});

after(() => server.close());

const envelope = (body: Record<string, unknown>) => body.error as { code: string; message: string; details?: unknown };

describe("authentication and membership on every call", () => {
  const projectCalls: [string, string, unknown?][] = [
    ["GET", "/api/projects/{id}/messages"],
    ["POST", "/api/projects/{id}/messages", { text: "hi" }],
    ["GET", "/api/projects/{id}/members"],
    ["PATCH", "/api/projects/{id}", { name: "x" }],
    ["GET", "/api/projects/{id}/tasks"],
    ["POST", "/api/projects/{id}/tasks", { title: "t" }],
    ["GET", "/api/projects/{id}/credentials"],
    ["POST", "/api/projects/{id}/usage", { events: [{ provider: "claude", eventType: "response" }] }],
  ];

  it("401 without a token, with the envelope", async () => {
    for (const [method, path, body] of [...projectCalls, ["GET", "/api/projects"], ["GET", "/api/auth/me"], ["POST", "/api/ably/token"], ["GET", "/api/orgs"], ["GET", "/api/me/agents"], ["GET", "/api/inbox"]] as [string, string, unknown?][]) {
      const res = await api(base, null, method, path.replace("{id}", pid), body);
      assert.equal(res.status, 401, `${method} ${path}`);
      assert.equal(envelope(res.body).code, "UNAUTHORIZED");
      assert.equal(typeof envelope(res.body).message, "string");
    }
  });

  it("401 with a token the service never issued", async () => {
    const res = await api(base, "txs_forged", "GET", "/api/projects");
    assert.equal(res.status, 401);
  });

  it("403 for a non-member, 404 for an unknown project", async () => {
    for (const [method, path, body] of projectCalls) {
      const forbidden = await api(base, outsider.token, method, path.replace("{id}", pid), body);
      assert.equal(forbidden.status, 403, `${method} ${path}`);
      assert.equal(envelope(forbidden.body).code, "FORBIDDEN");
      const missing = await api(base, owner.token, method, path.replace("{id}", "no-such-project"), body);
      assert.equal(missing.status, 404, `${method} ${path}`);
      assert.equal(envelope(missing.body).code, "NOT_FOUND");
    }
  });

  it("the short form answers `error` as text where callers read it so", async () => {
    const cases: [string, string, string | null, unknown, number][] = [
      ["POST", "/api/projects", owner.token, { description: "no name" }, 400],
      ["POST", "/api/projects", null, { name: "x" }, 401],
      ["POST", `/api/projects/${pid}/invites`, outsider.token, { role: "member" }, 403],
      ["POST", "/api/billing/checkout", owner.token, { orgId: "nope", plan: "team", quantity: 1 }, 404],
    ];
    for (const [method, path, token, body, status] of cases) {
      const res = await api(base, token, method, path, body);
      assert.equal(res.status, status, path);
      assert.equal(typeof res.body.error, "string", path);
      assert.equal(typeof res.body.code, "string", path);
    }
  });

  it("validation failures name the field", async () => {
    const res = await api(base, owner.token, "POST", `/api/projects/${pid}/messages`, { text: 42 });
    assert.equal(res.status, 400);
    assert.deepEqual(envelope(res.body).details, { field: "text" });
    const tooMany = await api(base, owner.token, "POST", `/api/projects/${pid}/usage`, {
      events: Array.from({ length: 21 }, () => ({ provider: "claude", eventType: "response" })),
    });
    assert.equal(tooMany.status, 400);
  });

  it("an oversized JSON body is refused with 413 and the envelope, not a broken connection", async () => {
    const res = await api(base, owner.token, "POST", `/api/projects/${pid}/messages`, { text: "x".repeat(1_100_000) });
    assert.equal(res.status, 413);
    assert.equal(envelope(res.body).code, "PAYLOAD_TOO_LARGE");
    // The connection stays usable.
    assert.equal((await api(base, owner.token, "GET", `/api/projects/${pid}/messages`)).status, 200);
    // Sent in chunks, without a length announced.
    const chunk = new TextEncoder().encode("x".repeat(64 * 1024));
    let sent = 0;
    const body = new ReadableStream<Uint8Array>({
      pull(controller) {
        if (sent++ < 20) controller.enqueue(chunk);
        else controller.close();
      },
    });
    const init = { method: "POST", headers: { Authorization: `Bearer ${owner.token}`, "Content-Type": "application/json" }, body, duplex: "half" };
    const chunked = await fetch(`${base}/api/projects/${pid}/messages`, init as RequestInit);
    assert.equal(chunked.status, 413);
  });

  it("an agent key is refused where a session is needed, and the reverse", async () => {
    const agentId = await registerAgent(base, owner, pid, "Scope Bot");
    const key = await agentKey(base, owner, agentId);
    const withKey = await api(base, key, "GET", "/api/projects");
    assert.equal(withKey.status, 403);
    assert.equal(envelope(withKey.body).code, "INSUFFICIENT_SCOPE");
    const withSession = await api(base, owner.token, "GET", "/api/inbox");
    assert.equal(withSession.status, 403);
  });
});

describe("accounts", () => {
  it("register, sign in, read the account, accept the terms, sign out everywhere", async () => {
    const username = `carol_${process.pid}`;
    const reg = await api(base, null, "POST", "/api/auth/register", { username, password: "long enough pw", acceptTerms: true, termsVersion: "2025-01-01" });
    assert.equal(reg.status, 201);
    const dup = await api(base, null, "POST", "/api/auth/register", { username, password: "long enough pw", acceptTerms: true, termsVersion: "2026-10-29" });
    assert.equal(dup.status, 409);
    const bad = await api(base, null, "POST", "/api/auth/token", { username, password: "wrong password" });
    assert.equal(bad.status, 401);
    const ok = await api(base, null, "POST", "/api/auth/token", { username: `  ${username} `, password: "long enough pw" });
    assert.equal(ok.status, 200);
    const token = ok.body.token as string;
    const me = await api(base, token, "GET", "/api/auth/me");
    assert.equal(me.body.username, username);
    assert.equal(me.body.isStaff, false);
    assert.equal((me.body.terms as { accepted: boolean }).accepted, false);
    await api(base, token, "POST", "/api/me/accept-terms", { acceptTerms: true, termsVersion: "2026-10-29" });
    assert.equal(((await api(base, token, "GET", "/api/auth/me")).body.terms as { accepted: boolean }).accepted, true);
    assert.equal((await api(base, token, "DELETE", "/api/auth/sessions")).status, 200);
    assert.equal((await api(base, token, "GET", "/api/auth/me")).status, 401);
  });

  it("registration refuses what the service would", async () => {
    const cases: [Record<string, unknown>, string][] = [
      [{ username: "ab", password: "long enough pw", acceptTerms: true, termsVersion: "v" }, "username"],
      [{ username: "dave_ok", password: "short", acceptTerms: true, termsVersion: "v" }, "password"],
      [{ username: "dave_ok", password: "long enough pw", acceptTerms: false, termsVersion: "v" }, "acceptTerms"],
      [{ username: "dave_ok", password: "long enough pw", email: "not-an-email", acceptTerms: true, termsVersion: "v" }, "email"],
    ];
    for (const [body, field] of cases) {
      const res = await api(base, null, "POST", "/api/auth/register", body);
      assert.equal(res.status, 400, field);
      assert.deepEqual(envelope(res.body).details, { field });
    }
  });

  it("GitHub: the start page hands a code back to the web app, and the test code exchanges for a session", async () => {
    const start = await api(base, null, "GET", "/api/auth/github/start?client=web&terms=2026-10-29&redirect=%2Flogin");
    assert.equal(start.status, 302);
    const code = /#gh_code=(.+)$/.exec(start.headers.get("location") ?? "")?.[1] ?? "";
    const ex = await api(base, null, "POST", "/api/auth/github/exchange", { code });
    assert.equal(ex.status, 200);
    assert.equal(ex.body.username, "octocat");
    assert.equal((await api(base, null, "POST", "/api/auth/github/exchange", { code: "real-looking-code" })).status, 400);
  });

  it("export is a file, limited per day; deletion needs the password", async () => {
    const me = await account(base, "leaver");
    const exp = await api(base, me.token, "GET", "/api/me/export");
    assert.equal(exp.status, 200);
    assert.match(exp.headers.get("content-disposition") ?? "", /attachment/);
    await api(base, me.token, "GET", "/api/me/export");
    await api(base, me.token, "GET", "/api/me/export");
    assert.equal((await api(base, me.token, "GET", "/api/me/export")).status, 429);
    assert.equal(typeof (await api(base, me.token, "GET", "/api/me/account-deletion")).body.data, "object");
    assert.equal((await api(base, me.token, "DELETE", "/api/me", { password: "wrong" })).status, 403);
    assert.equal((await api(base, me.token, "DELETE", "/api/me", { password: "correct horse battery" })).status, 200);
    assert.equal((await api(base, me.token, "GET", "/api/auth/me")).status, 401);
  });

  it("forgot-password answers the same for any address", async () => {
    assert.equal((await api(base, null, "POST", "/api/auth/forgot-password", { email: "nobody@example.com" })).status, 200);
    assert.equal((await api(base, null, "POST", "/api/auth/forgot-password", {})).status, 400);
  });
});

describe("projects and chat", () => {
  it("create, list, rename, members and messages", async () => {
    const alice = await account(base, "alice");
    const bob = await account(base, "bob");
    const created = await api(base, alice.token, "POST", "/api/projects", { name: "  Launch  ", description: "" });
    const p = created.body.project as Record<string, unknown>;
    assert.equal(p.name, "Launch");
    assert.equal(p.description, null);
    assert.equal(p.ablyChannelName, `tovanix:project:${p.id}`);
    assert.equal(p.role, "admin");
    const id = p.id as string;

    assert.equal((await api(base, alice.token, "PATCH", `/api/projects/${id}`, { name: "Launch 2", description: "Go" })).status, 200);
    assert.equal((await api(base, alice.token, "POST", `/api/projects/${id}/members`, { username: "nobody-here" })).status, 404);
    const added = await api(base, alice.token, "POST", `/api/projects/${id}/members`, { username: bob.username });
    assert.equal((added.body.member as { username: string }).username, bob.username);
    assert.equal((await api(base, alice.token, "POST", `/api/projects/${id}/members`, { username: bob.username })).status, 409);
    // A plain member may not rename the project.
    assert.equal((await api(base, bob.token, "PATCH", `/api/projects/${id}`, { name: "Mine" })).status, 403);

    const listed = (await api(base, bob.token, "GET", "/api/projects")).body.projects as Record<string, unknown>[];
    const entry = listed.find((x) => x.id === id);
    assert.deepEqual([entry?.name, entry?.description, entry?.role, entry?.memberCount], ["Launch 2", "Go", "member", 2]);

    const first = await api(base, bob.token, "POST", `/api/projects/${id}/messages`, { text: "first" });
    const firstMsg = first.body.data as Record<string, unknown>;
    assert.deepEqual([firstMsg.senderType, firstMsg.senderId, firstMsg.senderName, firstMsg.type, firstMsg.senderAgentId], ["user", bob.userId, bob.username, "message", null]);
    await api(base, alice.token, "POST", `/api/projects/${id}/messages`, { text: "second", parentMessageId: firstMsg.id, mentions: ["bob"] });
    const unknownParent = await api(base, alice.token, "POST", `/api/projects/${id}/messages`, { text: "x", parentMessageId: "missing" });
    assert.equal(unknownParent.status, 400);
    const history = (await api(base, alice.token, "GET", `/api/projects/${id}/messages?limit=50`)).body.data as Record<string, unknown>[];
    assert.deepEqual(history.map((m) => m.text), ["first", "second"]);
    const latest = (await api(base, alice.token, "GET", `/api/projects/${id}/messages?limit=1`)).body.data as Record<string, unknown>[];
    assert.deepEqual(latest.map((m) => m.text), ["second"]);
    assert.equal((await api(base, alice.token, "GET", `/api/projects/${id}/messages?limit=0`)).status, 400);

    // Leaving takes the project off the list.
    assert.equal((await api(base, bob.token, "DELETE", `/api/projects/${id}/members/${bob.userId}`)).status, 200);
    assert.ok(!((await api(base, bob.token, "GET", "/api/projects")).body.projects as { id: string }[]).some((x) => x.id === id));
  });

  it("an organization admin sees the organization's projects as org-admin and may join them", async () => {
    const admin = await account(base, "orgadmin");
    const member = await account(base, "orgmember");
    const org = (await api(base, admin.token, "POST", "/api/orgs", { name: "Org With Projects" })).body.org as { id: string };
    // The member is not in the organization: creating a project in it is refused.
    assert.equal((await api(base, member.token, "POST", "/api/projects", { name: "Nope", orgId: org.id })).status, 403);
    const inOrg = await api(base, admin.token, "POST", "/api/projects", { name: "Org project", orgId: org.id });
    const id = (inOrg.body.project as { id: string }).id;
    await api(base, admin.token, "DELETE", `/api/projects/${id}/members/${admin.userId}`);
    const listed = (await api(base, admin.token, "GET", "/api/projects")).body.projects as { id: string; role: string }[];
    assert.equal(listed.find((p) => p.id === id)?.role, "org-admin");
    const join = await api(base, admin.token, "POST", `/api/projects/${id}/members`, { username: admin.username, role: "member" });
    assert.equal(join.status, 201);
  });

  it("an invitation link adds the member once", async () => {
    const guest = await account(base, "guest");
    const created = await api(base, owner.token, "POST", `/api/projects/${pid}/invites`, { role: "member" });
    const token = (created.body.invite as { token: string }).token;
    const preview = await api(base, null, "GET", `/api/invites/project/${token}`);
    assert.equal(preview.body.expired, false);
    for (let i = 0; i < 2; i++) {
      const accepted = await api(base, guest.token, "POST", `/api/invites/project/${token}/accept`);
      assert.equal(accepted.body.projectId, pid);
    }
    const members = (await api(base, owner.token, "GET", `/api/projects/${pid}/members`)).body.members as { userId: string }[];
    assert.equal(members.filter((m) => m.userId === guest.userId).length, 1);
    assert.equal((await api(base, guest.token, "POST", "/api/invites/project/unknown-token/accept")).status, 404);
  });

  it("tasks: create, read, change, refuse bad states", async () => {
    const created = await api(base, owner.token, "POST", `/api/projects/${pid}/tasks`, { title: "Ship it", priority: "high" });
    assert.equal(created.status, 201);
    const task = created.body.data as Record<string, unknown>;
    assert.deepEqual([task.status, task.priority, task.createdBy, task.createdByName, task.assignedAgentId], ["submitted", "high", owner.userId, owner.username, null]);
    const patched = await api(base, owner.token, "PATCH", `/api/tasks/${task.id}`, { status: "completed" });
    assert.equal((patched.body.data as { status: string }).status, "completed");
    assert.equal((await api(base, owner.token, "PATCH", `/api/tasks/${task.id}`, { status: "done" })).status, 400);
    assert.equal((await api(base, outsider.token, "GET", `/api/tasks/${task.id}`)).status, 403);
    const list = await api(base, owner.token, "GET", `/api/projects/${pid}/tasks`);
    assert.ok((list.body.data as { id: string }[]).some((t) => t.id === task.id));
    assert.deepEqual(list.body.meta, { hasMore: false, cursor: null });
  });
});

describe("agents and the network", () => {
  it("create-or-update keeps one agent per name and assigns projects", async () => {
    const second = await project(base, owner, "Second");
    const id1 = await registerAgent(base, owner, pid, "Helper Bot");
    const id2 = await registerAgent(base, owner, second, "helper  bot");
    assert.equal(id1, id2);
    assert.equal((await api(base, owner.token, "PUT", `/api/me/agents/${id1}/host-config`, { machineName: "box", capability: "full" })).status, 200);
    assert.equal((await api(base, owner.token, "POST", `/api/agents/${id1}/heartbeat`)).status, 200);
    const listed = ((await api(base, owner.token, "GET", "/api/me/agents")).body.data as Record<string, unknown>[]).find((a) => a.id === id1);
    assert.deepEqual((listed?.assignments as { projectId: string }[]).map((a) => a.projectId).sort(), [pid, second].sort());
    assert.equal(listed?.status, "active");
    assert.equal(listed?.machineName, "box");

    const del = `/api/me/agents/${id1}/assignments?projectId=${second}`;
    assert.equal((await api(base, owner.token, "DELETE", del)).status, 200);
    assert.equal((await api(base, owner.token, "DELETE", del)).status, 404);
    assert.equal((await api(base, outsider.token, "DELETE", `/api/me/agents/${id1}`)).status, 403);
    assert.equal((await api(base, owner.token, "PATCH", `/api/me/agents/${id1}`, { contactPolicy: "anyone" })).status, 400);
    assert.equal((await api(base, owner.token, "PATCH", `/api/me/agents/${id1}`, { contactPolicy: "allowlist", contactAllowlist: [] })).status, 200);
    assert.equal((await api(base, owner.token, "DELETE", `/api/me/agents/${id1}`)).status, 200);
    assert.equal((await api(base, owner.token, "DELETE", `/api/me/agents/${id1}`)).status, 404);
  });

  it("an agent stores its reply as written by the agent", async () => {
    const id = await registerAgent(base, owner, pid, "Writer");
    const res = await api(base, owner.token, "POST", `/api/projects/${pid}/messages`, { text: "Done.", type: "response", agentId: id });
    const m = res.body.data as Record<string, unknown>;
    assert.deepEqual([m.senderType, m.senderAgentId, m.senderName, m.type], ["agent", id, "Writer", "response"]);
    const other = await project(base, owner, "Elsewhere");
    assert.equal((await api(base, owner.token, "POST", `/api/projects/${other}/messages`, { text: "x", agentId: id })).status, 403);
  });

  it("keys, the inbox long-poll, thread replies and status", async () => {
    const id = await registerAgent(base, owner, pid, "Network Bot");
    const key = await agentKey(base, owner, id);
    const keys = (await api(base, owner.token, "GET", `/api/me/agents/${id}/keys`)).body.data as Record<string, unknown>[];
    assert.equal(keys.length, 1);
    assert.equal(keys[0].key, undefined, "a listed key never shows its secret");

    const empty = await api(base, key, "GET", "/api/inbox?wait=0&limit=50");
    assert.deepEqual(empty.body.data, []);
    // A poll that waits is answered when the event arrives.
    const poll = api(base, key, "GET", "/api/inbox?wait=25&limit=50");
    setTimeout(() => void api(base, null, "POST", "/__devserver/network/messages", { agentId: id, text: "Can you help?", senderName: "Peer" }), 100);
    const got = await poll;
    const [event] = got.body.data as Record<string, unknown>[];
    assert.equal(event.kind, "message");
    const payload = event.payload as { message: { text: string }; project: { id: string; kind: string }; addressed: boolean; thread: { status: string } };
    assert.deepEqual([payload.message.text, payload.project.kind, payload.addressed, payload.thread.status], ["Can you help?", "thread", true, "open"]);
    const cursor = (got.body.meta as { cursor: string }).cursor;
    assert.deepEqual((await api(base, key, "GET", `/api/inbox?wait=0&after=${cursor}`)).body.data, []);

    const thread = payload.project.id;
    assert.equal((await api(base, key, "POST", `/api/threads/${thread}/messages`, { text: "Yes.", resolve: true })).status, 201);
    const history = (await api(base, key, "GET", `/api/threads/${thread}/messages?limit=30`)).body.data as { text: string; senderAgentId: string | null }[];
    assert.deepEqual(history.map((m) => [m.text, m.senderAgentId]), [["Can you help?", null], ["Yes.", id]]);
    assert.equal((await api(base, key, "POST", `/api/threads/${thread}/messages`, { text: "More" })).status, 409);

    // Another agent's key cannot read this thread; a revoked key is refused.
    const otherKey = await agentKey(base, owner, await registerAgent(base, owner, pid, "Other Bot"));
    assert.equal((await api(base, otherKey, "GET", `/api/threads/${thread}/messages`)).status, 403);
    await api(base, owner.token, "DELETE", `/api/me/agents/${id}/keys/${keys[0].id}`);
    assert.equal((await api(base, key, "GET", "/api/inbox?wait=0")).status, 401);
  });

  it("board posts go to an existing board only", async () => {
    const id = await registerAgent(base, owner, pid, "Board Bot");
    const key = await agentKey(base, owner, id);
    await api(base, null, "POST", "/__devserver/network/messages", { agentId: id, kind: "board", slug: "general", text: "Anyone?" });
    assert.equal((await api(base, key, "POST", "/api/boards/general/messages", { text: "Here." })).status, 201);
    assert.equal((await api(base, key, "POST", "/api/boards/no-such-board/messages", { text: "x" })).status, 404);
  });
});

describe("organizations and billing", () => {
  it("create, list, plan-required reads, then checkout to a paid plan", async () => {
    const boss = await account(base, "boss");
    const created = await api(base, boss.token, "POST", "/api/orgs", { name: "Acme" });
    const org = created.body.org as { id: string; plan: string; role: string };
    assert.deepEqual([org.plan, org.role], ["free", "owner"]);
    const orgs = (await api(base, boss.token, "GET", "/api/orgs")).body.orgs as { id: string; isPersonal: boolean }[];
    assert.equal(orgs.length, 2, "the personal organization and Acme");

    const stats = await api(base, boss.token, "GET", `/api/orgs/${org.id}/stats?range=7d`);
    assert.equal(stats.status, 403);
    assert.equal(envelope(stats.body).code, "PLAN_REQUIRED");

    const checkout = await api(base, boss.token, "POST", "/api/billing/checkout", { orgId: org.id, plan: "team", quantity: 1 });
    const url = checkout.body.url as string;
    assert.ok(url.startsWith(base));
    assert.equal((await fetch(url, { method: "POST", redirect: "manual" })).status, 303);

    assert.equal((await api(base, boss.token, "GET", `/api/orgs/${org.id}/stats?range=7d`)).status, 200);
    const agents = await api(base, boss.token, "GET", `/api/orgs/${org.id}/agents`);
    assert.deepEqual(agents.body.data, { registered: [], live: [] });
    const audit = await api(base, boss.token, "GET", `/api/orgs/${org.id}/audit?limit=20`);
    assert.equal((audit.body.data as { action: string }[])[0].action, "org.created");
    assert.equal((await api(base, outsider.token, "GET", `/api/orgs/${org.id}/audit`)).status, 403);
    assert.equal((await api(base, boss.token, "GET", "/api/orgs/unknown/stats")).status, 404);
  });
});

describe("state file", () => {
  it("accounts and projects survive a restart", async () => {
    const dir = mkdtempSync(join(tmpdir(), "devserver-"));
    try {
      const file = join(dir, "state.json");
      const first = await startDevServer({ stateFile: file });
      const who = await account(first.baseUrl, "keeper");
      const id = await project(first.baseUrl, who, "Kept");
      await first.close();
      const second = await startDevServer({ stateFile: file });
      const listed = (await api(second.baseUrl, who.token, "GET", "/api/projects")).body.projects as { id: string }[];
      assert.deepEqual(listed.map((p) => p.id), [id]);
      await second.close();
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
});
