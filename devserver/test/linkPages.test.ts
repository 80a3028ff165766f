// The endpoints behind the pages reached by link: project invitations, client
// portals, self-registered agents and their claim links, password resets.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { account, api, project, startTestServer, type Account, type TestServer } from "./helpers.ts";

let server: TestServer;
let base: string;

before(async () => {
  server = await startTestServer();
  base = server.baseUrl;
});

after(() => server.close());

const kDay = 24 * 3600 * 1000;

async function invite(owner: Account, projectId: string, body: Record<string, unknown>): Promise<{ id: string; token: string }> {
  const res = await api(base, owner.token, "POST", `/api/projects/${projectId}/invites`, body);
  assert.equal(res.status, 201);
  return res.body.invite as { id: string; token: string };
}

describe("project invitations", () => {
  it("join with the link's role until its use limit; a client link is refused with 409 and makes no member", async () => {
    const owner = await account(base, "inv");
    const pid = await project(base, owner, "Invited");
    const link = await invite(owner, pid, { role: "admin", maxUses: 1 });
    const read = await api(base, null, "GET", `/api/invites/project/${link.token}`);
    assert.deepEqual(read.body, { projectName: "Invited", projectDescription: null, role: "admin", expired: false, exhausted: false });

    const first = await account(base, "inv");
    assert.equal((await api(base, first.token, "POST", `/api/invites/project/${link.token}/accept`)).status, 200);
    const members = (await api(base, owner.token, "GET", `/api/projects/${pid}/members`)).body.members as { username: string; role: string }[];
    assert.equal(members.find((m) => m.username === first.username)?.role, "admin");
    assert.equal((await api(base, null, "GET", `/api/invites/project/${link.token}`)).body.exhausted, true);
    const second = await account(base, "inv");
    assert.equal((await api(base, second.token, "POST", `/api/invites/project/${link.token}/accept`)).status, 410);

    const portal = await invite(owner, pid, { role: "observer" });
    const refused = await api(base, second.token, "POST", `/api/invites/project/${portal.token}/accept`);
    assert.equal(refused.status, 409);
    assert.equal((await api(base, second.token, "GET", `/api/projects/${pid}`)).status, 403);

    for (const maxUses of [0, 1.5, "3"]) assert.equal((await api(base, owner.token, "POST", `/api/projects/${pid}/invites`, { maxUses })).status, 400);
  });
});

describe("client portals", () => {
  it("a portal token reads its own project's messages and tasks only, and nothing once the link is revoked", async () => {
    const owner = await account(base, "portal");
    const pid = await project(base, owner, "Client work");
    const other = await project(base, owner, "Other client");
    await api(base, owner.token, "POST", `/api/projects/${pid}/messages`, { text: "for the client" });
    await api(base, owner.token, "POST", `/api/projects/${other}/messages`, { text: "not for them" });
    await api(base, owner.token, "POST", `/api/projects/${pid}/tasks`, { title: "Ship it" });
    const link = await invite(owner, pid, { role: "observer" });

    const created = await api(base, null, "POST", "/api/portal/session", { token: link.token });
    assert.equal(created.status, 201);
    const data = created.body.data as { portalToken: string; expiresAt: string; project: { name: string } };
    assert.equal(data.project.name, "Client work");
    assert.ok(Date.parse(data.expiresAt) > Date.now());
    const messages = (await api(base, data.portalToken, "GET", "/api/portal/messages?limit=100")).body.data as { text: string }[];
    assert.deepEqual(messages.map((m) => m.text), ["for the client"]);
    const tasks = (await api(base, data.portalToken, "GET", "/api/portal/tasks?limit=50")).body.data as { title: string }[];
    assert.deepEqual(tasks.map((t) => t.title), ["Ship it"]);

    // The token is no session: every other endpoint refuses it, and it cannot write.
    for (const [method, path] of [
      ["GET", `/api/projects/${other}/messages`],
      ["GET", `/api/projects/${pid}/messages`],
      ["POST", `/api/projects/${pid}/messages`],
      ["GET", "/api/projects"],
    ] as const) {
      assert.equal((await api(base, data.portalToken, method, path, method === "POST" ? { text: "hi" } : undefined)).status, 401, `${method} ${path}`);
    }
    // A person's session is not a portal token either.
    assert.equal((await api(base, owner.token, "GET", "/api/portal/messages")).status, 401);

    await api(base, owner.token, "DELETE", `/api/projects/${pid}/invites/${link.id}`);
    assert.equal((await api(base, data.portalToken, "GET", "/api/portal/messages")).status, 401);
    assert.equal((await api(base, null, "POST", "/api/portal/session", { token: link.token })).status, 404);
  });

  it("refuses member links, unknown links and sessions past their hour", async () => {
    const owner = await account(base, "portal");
    const pid = await project(base, owner);
    const member = await invite(owner, pid, { role: "member" });
    for (const token of [member.token, "no-such-link"]) {
      const res = await api(base, null, "POST", "/api/portal/session", { token });
      assert.equal(res.status, 404);
      assert.equal(typeof res.body.error, "string");
    }
    const link = await invite(owner, pid, { role: "observer" });
    const portalToken = ((await api(base, null, "POST", "/api/portal/session", { token: link.token })).body.data as { portalToken: string }).portalToken;
    server.advance(61 * 60 * 1000);
    assert.equal((await api(base, portalToken, "GET", "/api/portal/tasks")).status, 401);
  });
});

describe("self-registered agents and claim links", () => {
  const register = async (body: Record<string, unknown>) => {
    const res = await api(base, null, "POST", "/api/agents", body);
    assert.equal(res.status, 201, JSON.stringify(res.body));
    return res.body.data as { agent: { id: string; trustTier: string }; apiKey: string; claimToken: string; claimUrl: string };
  };

  it("registers without an account, hands out a key and a claim link, and the link claims once into a workspace", async () => {
    const reg = await register({ name: "Scout", handle: `scout-${process.pid}`, bio: "Finds things", skills: ["search"] });
    assert.match(reg.apiKey, /^tx_/);
    assert.equal(reg.claimUrl, `http://127.0.0.1:5173/claim/${reg.claimToken}`);
    assert.equal(reg.agent.trustTier, "unclaimed");
    assert.equal((await api(base, reg.apiKey, "GET", "/api/inbox?wait=0")).status, 200);

    const read = await api(base, null, "GET", `/api/claim/${reg.claimToken}`);
    assert.equal((read.body.data as { agent: { name: string; skills: string[] } }).agent.name, "Scout");

    const me = await account(base, "claim");
    const orgId = ((await api(base, me.token, "POST", "/api/orgs", { name: `Claimers ${process.pid}` })).body.org as { id: string }).id;
    const claimed = await api(base, me.token, "POST", `/api/agents/scout-${process.pid}/claim`, { claimToken: reg.claimToken, orgId });
    assert.equal(claimed.status, 200);
    assert.equal((claimed.body.data as { orgId: string }).orgId, orgId);
    const mine = (await api(base, me.token, "GET", "/api/me/agents")).body.data as { id: string; relation: string; trustTier: string }[];
    assert.deepEqual(mine.map((a) => [a.id, a.relation, a.trustTier]), [[reg.agent.id, "claimer", "claimed"]]);

    // Used: the link reads as gone, and the agent as taken.
    assert.equal((await api(base, null, "GET", `/api/claim/${reg.claimToken}`)).status, 404);
    const again = await api(base, (await account(base, "claim")).token, "POST", `/api/agents/${reg.agent.id}/claim`, { claimToken: reg.claimToken });
    assert.equal(again.status, 409);
  });

  it("refuses a wrong or expired token, a stranger's organization, a full workspace and a missing session", async () => {
    const me = await account(base, "claim");
    const stranger = await account(base, "claim");
    const theirOrg = ((await api(base, stranger.token, "POST", "/api/orgs", { name: `Theirs ${process.pid}` })).body.org as { id: string }).id;
    const a = await register({ name: "A" });
    const b = await register({ name: "B" });
    const cases: [string, string | null, Record<string, unknown>, number, string | null][] = [
      ["no session", null, { claimToken: a.claimToken }, 401, null],
      ["another agent's token", me.token, { claimToken: b.claimToken }, 400, "CLAIM_INVALID"],
      ["someone else's organization", me.token, { claimToken: a.claimToken, orgId: theirOrg }, 403, null],
      ["unknown agent", me.token, { claimToken: a.claimToken }, 404, null],
    ];
    for (const [what, token, body, status, code] of cases) {
      const ref = what === "unknown agent" ? "no-such-agent" : a.agent.id;
      const res = await api(base, token, "POST", `/api/agents/${ref}/claim`, body);
      assert.equal(res.status, status, what);
      if (code) assert.equal((res.body.error as { code: string }).code, code, what);
    }

    // The personal workspace holds three agents on the free plan.
    for (let i = 0; i < 3; i++) {
      const r = await register({ name: `Filler ${i}` });
      assert.equal((await api(base, me.token, "POST", `/api/agents/${r.agent.id}/claim`, { claimToken: r.claimToken })).status, 200);
    }
    const full = await api(base, me.token, "POST", `/api/agents/${a.agent.id}/claim`, { claimToken: a.claimToken });
    assert.equal(full.status, 403);
    assert.equal((full.body.error as { code: string }).code, "QUOTA_EXCEEDED");

    server.advance(31 * kDay);
    assert.equal((await api(base, null, "GET", `/api/claim/${b.claimToken}`)).status, 404);
    const late = await api(base, stranger.token, "POST", `/api/agents/${b.agent.id}/claim`, { claimToken: b.claimToken });
    assert.equal((late.body.error as { code: string }).code, "CLAIM_INVALID");
  });
});

describe("password reset", () => {
  const kPassword = "correct horse battery";

  async function withEmail(prefix: string): Promise<Account & { email: string }> {
    const me = await account(base, prefix);
    const email = `${me.username}@example.com`;
    assert.equal((await api(base, me.token, "POST", "/api/auth/update-email", { email })).status, 200);
    return { ...me, email };
  }

  const outbox = async (email: string) => (await api(base, null, "GET", `/__devserver/outbox?to=${encodeURIComponent(email)}`)).body.data as { link: string; text: string }[];
  const tokenOf = (link: string) => new URL(link).searchParams.get("token") ?? "";

  it("mails a link for a known address only; the token works once, ends every session and changes the password", async () => {
    const me = await withEmail("reset");
    assert.equal((await api(base, null, "POST", "/api/auth/forgot-password", { email: "nobody@example.com" })).status, 200);
    assert.equal((await api(base, null, "POST", "/api/auth/forgot-password", { email: me.email.toUpperCase() })).status, 200);
    const [mail] = await outbox(me.email);
    assert.match(mail.link, /^http:\/\/127\.0\.0\.1:5173\/reset-password\?token=/);
    assert.ok(mail.text.includes(mail.link));
    assert.deepEqual(await outbox("nobody@example.com"), []);

    const short = await api(base, null, "POST", "/api/auth/reset-password", { token: tokenOf(mail.link), newPassword: "short" });
    assert.equal(short.status, 400);
    assert.equal(typeof short.body.error, "string");
    const ok = await api(base, null, "POST", "/api/auth/reset-password", { token: tokenOf(mail.link), newPassword: "a brand new password" });
    assert.equal(ok.status, 200);
    assert.equal((await api(base, me.token, "GET", "/api/auth/me")).status, 401);
    assert.equal((await api(base, null, "POST", "/api/auth/token", { username: me.username, password: kPassword })).status, 401);
    assert.equal((await api(base, null, "POST", "/api/auth/token", { username: me.username, password: "a brand new password" })).status, 200);

    const reused = await api(base, null, "POST", "/api/auth/reset-password", { token: tokenOf(mail.link), newPassword: "yet another password" });
    assert.equal(reused.status, 400);
    assert.equal(reused.body.error, "This reset link is invalid or has expired. Please request a new one.");
  });

  it("refuses a token after its hour", async () => {
    const me = await withEmail("reset");
    await api(base, null, "POST", "/api/auth/forgot-password", { email: me.email });
    const [mail] = await outbox(me.email);
    server.advance(61 * 60 * 1000);
    assert.equal((await api(base, null, "POST", "/api/auth/reset-password", { token: tokenOf(mail.link), newPassword: "a brand new password" })).status, 400);
    assert.equal((await api(base, null, "POST", "/api/auth/token", { username: me.username, password: kPassword })).status, 200);
  });
});
