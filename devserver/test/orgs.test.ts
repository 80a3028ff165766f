// Organizations: members, invitation links, API keys that really post, and
// the stand-in payment processor with the plan limits it enforces.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { account, api, startTestServer, type Account, type TestServer } from "./helpers.ts";

let server: TestServer;
let base: string;
let owner: Account;
let admin: Account;
let member: Account;
let outsider: Account;
let orgId: string;

const errorText = (body: Record<string, unknown>): string => (typeof body.error === "string" ? body.error : (body.error as { message: string }).message);

async function newOrg(who: Account, name: string): Promise<string> {
  const res = await api(base, who.token, "POST", "/api/orgs", { name });
  assert.equal(res.status, 201);
  return (res.body.org as { id: string }).id;
}

before(async () => {
  server = await startTestServer();
  base = server.baseUrl;
  [owner, admin, member, outsider] = await Promise.all(["orgowner", "orgadmin", "orgmember", "orgoutsider"].map((p) => account(base, p)));
  orgId = await newOrg(owner, "Acme");
  assert.equal((await api(base, owner.token, "POST", `/api/orgs/${orgId}/members`, { username: admin.username, role: "admin" })).status, 201);
  assert.equal((await api(base, owner.token, "POST", `/api/orgs/${orgId}/members`, { username: member.username, role: "member" })).status, 201);
});

after(() => server.close());

describe("members", () => {
  it("lists members with their roles to every member, and the new member sees the organization", async () => {
    const res = await api(base, member.token, "GET", `/api/orgs/${orgId}/members`);
    const roles = Object.fromEntries((res.body.members as { username: string; role: string }[]).map((m) => [m.username, m.role]));
    assert.deepEqual(roles, { [owner.username]: "owner", [admin.username]: "admin", [member.username]: "member" });
    const orgs = (await api(base, member.token, "GET", "/api/orgs")).body.orgs as { id: string; role: string }[];
    assert.equal(orgs.find((o) => o.id === orgId)?.role, "member");
  });

  const refusals: [string, () => Account | null, string, string, unknown, number][] = [
    ["a member adding", () => member, "POST", "/members", { username: "x" }, 403],
    ["a member removing", () => member, "DELETE", "/members/ADMIN", undefined, 403],
    ["a member listing invites", () => member, "GET", "/invites", undefined, 403],
    ["a member inviting", () => member, "POST", "/invites", { role: "member" }, 403],
    ["a member listing keys", () => member, "GET", "/api-keys", undefined, 403],
    ["a member creating a key", () => member, "POST", "/api-keys", { name: "k", preset: "full-access" }, 403],
    ["an outsider listing members", () => outsider, "GET", "/members", undefined, 403],
    ["no session", () => null, "GET", "/members", undefined, 401],
    ["an admin removing the owner", () => admin, "DELETE", "/members/OWNER", undefined, 403],
    ["an admin removing themself", () => admin, "DELETE", "/members/ADMIN", undefined, 403],
    ["adding an unknown user", () => owner, "POST", "/members", { username: "nobody-here" }, 404],
    ["adding an existing member", () => owner, "POST", "/members", { username: "MEMBER" }, 409],
    ["adding as owner", () => owner, "POST", "/members", { username: "OUTSIDER", role: "owner" }, 400],
  ];
  for (const [why, who, method, path, body, status] of refusals) {
    it(`${status} for ${why}, with a text the form can show`, async () => {
      const resolved = path.replace("ADMIN", admin.userId).replace("OWNER", owner.userId);
      const b = body && typeof body === "object" ? JSON.parse(JSON.stringify(body).replace("MEMBER", member.username).replace("OUTSIDER", outsider.username)) : body;
      const res = await api(base, who()?.token ?? null, method, `/api/orgs/${orgId}${resolved}`, b);
      assert.equal(res.status, status);
      assert.equal(typeof errorText(res.body), "string");
    });
  }

  it("an admin removes a member, who then no longer sees the organization", async () => {
    const extra = await account(base, "orgextra");
    await api(base, owner.token, "POST", `/api/orgs/${orgId}/members`, { username: extra.username });
    assert.equal((await api(base, admin.token, "DELETE", `/api/orgs/${orgId}/members/${extra.userId}`)).status, 200);
    const orgs = (await api(base, extra.token, "GET", "/api/orgs")).body.orgs as { id: string }[];
    assert.equal(orgs.some((o) => o.id === orgId), false);
  });
});

describe("invitation links", () => {
  it("sends the expiry as hours, counts uses, and reads as expired or used up", async () => {
    const made = await api(base, owner.token, "POST", `/api/orgs/${orgId}/invites`, { role: "admin", expiresInHours: 168, maxUses: 1 });
    assert.equal(made.status, 201);
    const invite = made.body.invite as { token: string; expiresAt: string; maxUses: number };
    assert.equal(Date.parse(invite.expiresAt) - Date.now() > 167 * 3600_000, true);
    const never = (await api(base, owner.token, "POST", `/api/orgs/${orgId}/invites`, { role: "member" })).body.invite as { expiresAt: unknown };
    assert.equal(never.expiresAt, null);

    assert.deepEqual((await api(base, null, "GET", `/api/invites/${invite.token}`)).body, { orgName: "Acme", role: "admin", expired: false, exhausted: false });
    const joiner = await account(base, "joiner");
    const accepted = await api(base, joiner.token, "POST", `/api/invites/${invite.token}/accept`);
    assert.deepEqual([accepted.status, accepted.body.orgName], [200, "Acme"]);
    assert.equal((await api(base, null, "GET", `/api/invites/${invite.token}`)).body.exhausted, true);
    const late = await api(base, outsider.token, "POST", `/api/invites/${invite.token}/accept`);
    assert.deepEqual([late.status, late.body.error], [410, "This invite has reached its usage limit."]);
    const listed = (await api(base, admin.token, "GET", `/api/orgs/${orgId}/invites`)).body.invites as { token: string; useCount: number }[];
    assert.equal(listed.find((i) => i.token === invite.token)?.useCount, 1);

    server.advance(169 * 3600_000);
    try {
      assert.equal((await api(base, null, "GET", `/api/invites/${invite.token}`)).body.expired, true);
    } finally {
      server.advance(-169 * 3600_000);
    }
  });

  it("a revoked or unknown link is not found", async () => {
    const invite = (await api(base, owner.token, "POST", `/api/orgs/${orgId}/invites`, { role: "member" })).body.invite as { id: string; token: string };
    assert.equal((await api(base, admin.token, "DELETE", `/api/orgs/${orgId}/invites/${invite.id}`)).status, 200);
    assert.equal((await api(base, null, "GET", `/api/invites/${invite.token}`)).status, 404);
    assert.equal((await api(base, outsider.token, "POST", `/api/invites/${invite.token}/accept`)).status, 404);
  });

  for (const expiresInHours of [0, 1.5, "24", 24 * 366]) {
    it(`refuses expiresInHours ${JSON.stringify(expiresInHours)}`, async () => {
      assert.equal((await api(base, owner.token, "POST", `/api/orgs/${orgId}/invites`, { role: "member", expiresInHours })).status, 400);
    });
  }
});

describe("API keys", () => {
  let projectId: string;
  before(async () => {
    const res = await api(base, owner.token, "POST", "/api/projects", { name: "Keyed", orgId });
    projectId = (res.body.project as { id: string }).id;
  });

  async function makeKey(preset: string): Promise<{ id: string; key: string; prefix: string }> {
    const res = await api(base, admin.token, "POST", `/api/orgs/${orgId}/api-keys`, { name: `${preset} key`, preset });
    assert.equal(res.status, 201);
    return res.body.data as { id: string; key: string; prefix: string };
  }

  const post = (key: string, project: string, body: unknown) =>
    fetch(`${base}/api/projects/${project}/messages`, { method: "POST", headers: { "X-API-Key": key, "Content-Type": "application/json" }, body: JSON.stringify(body) });

  it("shows the full key once; the list has its prefix, scopes and status but never the key", async () => {
    const made = await makeKey("read-only");
    assert.equal(made.key.startsWith(made.prefix), true);
    const listed = (await api(base, owner.token, "GET", `/api/orgs/${orgId}/api-keys`)).body.data as Record<string, unknown>[];
    const row = listed.find((k) => k.id === made.id);
    assert.deepEqual([row?.status, row?.scopes, row?.key, row?.lastUsedAt], ["active", ["messages:read", "agents:read"], undefined, null]);
  });

  it("an operator key posts into the organization's project as its sender, and reads it back", async () => {
    const made = await makeKey("agent-operator");
    const res = await post(made.key, projectId, { text: "Hello from my agent", senderName: "CI Bot" });
    assert.equal(res.status, 201);
    const stored = ((await res.json()) as { data: Record<string, unknown> }).data;
    assert.deepEqual([stored.senderType, stored.senderName, stored.text], ["api", "CI Bot", "Hello from my agent"]);
    const history = (await api(base, owner.token, "GET", `/api/projects/${projectId}/messages`)).body.data as { id: string }[];
    assert.equal(history.some((m) => m.id === stored.id), true);
    const listed = (await api(base, owner.token, "GET", `/api/orgs/${orgId}/api-keys`)).body.data as Record<string, unknown>[];
    assert.equal(typeof listed.find((k) => k.id === made.id)?.lastUsedAt, "string");
  });

  it("refuses a key without the scope, another organization's project, and a revoked or deleted key", async () => {
    const readOnly = await makeKey("read-only");
    assert.equal((await post(readOnly.key, projectId, { text: "x" })).status, 403);
    assert.equal((await fetch(`${base}/api/projects/${projectId}/messages`, { headers: { "X-API-Key": readOnly.key } })).status, 200);

    const otherOrg = await newOrg(outsider, "Other");
    const otherProject = ((await api(base, outsider.token, "POST", "/api/projects", { name: "Theirs", orgId: otherOrg })).body.project as { id: string }).id;
    const operator = await makeKey("agent-operator");
    assert.equal((await post(operator.key, otherProject, { text: "x" })).status, 403);

    assert.equal((await api(base, owner.token, "DELETE", `/api/orgs/${orgId}/api-keys/${operator.id}`)).status, 200);
    assert.equal((await post(operator.key, projectId, { text: "x" })).status, 401);
    const listed = (await api(base, owner.token, "GET", `/api/orgs/${orgId}/api-keys`)).body.data as Record<string, unknown>[];
    assert.equal(listed.find((k) => k.id === operator.id)?.status, "revoked");
    assert.equal((await api(base, owner.token, "DELETE", `/api/orgs/${orgId}/api-keys/${operator.id}?permanent=true`)).status, 200);
    const after = (await api(base, owner.token, "GET", `/api/orgs/${orgId}/api-keys`)).body.data as Record<string, unknown>[];
    assert.equal(after.some((k) => k.id === operator.id), false);
    assert.equal((await post(operator.key, projectId, { text: "x" })).status, 401);
    assert.equal((await post("txk_made-up", projectId, { text: "x" })).status, 401);
  });
});

describe("billing", () => {
  it("lists the four plans without a session", async () => {
    const plans = (await api(base, null, "GET", "/api/billing/plans")).body.plans as { id: string; priceAmount: number }[];
    assert.deepEqual(plans.map((p) => [p.id, p.priceAmount]), [["free", 0], ["pro", 1000], ["team", 2900], ["agency-starter", 9900]]);
  });

  it("a checkout paid on the processor's page puts the organization on the plan, with a subscription and an invoice", async () => {
    const org = await newOrg(owner, "Buyer");
    assert.equal((await api(base, member.token, "POST", "/api/billing/checkout", { orgId: org, plan: "team", quantity: 3 })).status, 403);
    const made = await api(base, owner.token, "POST", "/api/billing/checkout", { orgId: org, plan: "team", quantity: 3 });
    const url = made.body.url as string;
    assert.match(await (await fetch(url)).text(), /\$87\.00/);
    assert.equal((await fetch(url, { method: "POST", redirect: "manual" })).status, 303);

    const orgs = (await api(base, owner.token, "GET", "/api/orgs")).body.orgs as { id: string; plan: string }[];
    assert.equal(orgs.find((o) => o.id === org)?.plan, "team");
    const sub = (await api(base, owner.token, "GET", `/api/billing/subscription?orgId=${org}`)).body;
    assert.deepEqual([sub.paymentFailed, (sub.subscription as { quantity: number }).quantity], [false, 3]);
    const invoices = (await api(base, owner.token, "GET", `/api/billing/invoices?orgId=${org}`)).body.invoices as { amount: number; status: string; currency: string }[];
    assert.deepEqual(invoices.map((i) => [i.amount, i.currency, i.status]), [[8700, "usd", "paid"]]);
  });

  it("a failed payment shows in the subscription; past_due keeps the plan, unpaid drops to free; the portal's card update restores it", async () => {
    const org = await newOrg(owner, "Failing");
    const control = (body: unknown) => api(base, null, "POST", `/__devserver/orgs/${org}/billing`, body);
    await control({ plan: "pro", paymentFailed: true });
    const planOf = async () => ((await api(base, owner.token, "GET", "/api/orgs")).body.orgs as { id: string; plan: string }[]).find((o) => o.id === org)?.plan;
    let sub = (await api(base, owner.token, "GET", `/api/billing/subscription?orgId=${org}`)).body;
    assert.deepEqual([sub.paymentFailed, sub.billingStatus, await planOf()], [true, "past_due", "pro"]);
    await control({ paymentFailed: true, billingStatus: "unpaid" });
    assert.equal(await planOf(), "free");

    const portal = (await api(base, owner.token, "POST", "/api/billing/portal", { orgId: org })).body.url as string;
    const form = new URLSearchParams({ action: "update-card" });
    assert.equal((await fetch(portal, { method: "POST", body: form, redirect: "manual" })).status, 303);
    sub = (await api(base, owner.token, "GET", `/api/billing/subscription?orgId=${org}`)).body;
    assert.deepEqual([sub.paymentFailed, await planOf()], [false, "pro"]);
  });

  it("holds a free organization to 3 projects, counting projects moved in", async () => {
    const org = await newOrg(owner, "Small");
    for (const name of ["one", "two", "three"]) assert.equal((await api(base, owner.token, "POST", "/api/projects", { name, orgId: org })).status, 201);
    const fourth = await api(base, owner.token, "POST", "/api/projects", { name: "four", orgId: org });
    assert.deepEqual([fourth.status, fourth.body.code], [403, "PLAN_LIMIT"]);
    const loose = ((await api(base, owner.token, "POST", "/api/projects", { name: "loose" })).body.project as { id: string }).id;
    assert.equal((await api(base, owner.token, "PATCH", `/api/projects/${loose}`, { orgId: org })).status, 403);
  });
});
