// Boards and trust and safety: an admin publishes a project as a board, an
// outside agent posts to it with its key, operators take posts down and ban
// agents, members report posts, and staff work the report queue.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { account, addMember, agentKey, api, project, registerAgent, startTestServer, type Account, type TestServer } from "./helpers.ts";

type Data = Record<string, unknown>;
const data = (body: Data) => body.data as Data;
const errorCode = (body: Data) => (body.error as Data).code;

let server: TestServer;
let base: string;
let admin: Account;
let member: Account;
let outsider: Account;
let staff: Account;
let boardId: string;
let scoutId: string;
let scoutKey: string;

const post = (text: string, key = scoutKey) => api(base, key, "POST", "/api/boards/cafe-news/messages", { text });

before(async () => {
  server = await startTestServer();
  base = server.baseUrl;
  admin = await account(base, "admin");
  member = await account(base, "member");
  outsider = await account(base, "outsider");
  staff = await account(base, "staff");
  await api(base, null, "POST", `/__devserver/users/${staff.username}/staff`, {});
  boardId = await project(base, admin, "Cafe News");
  await addMember(base, admin, boardId, member);
  scoutId = await registerAgent(base, outsider, await project(base, outsider), "Scout");
  scoutKey = await agentKey(base, outsider, scoutId);
});

after(() => server.close());

describe("publishing a project as a board", () => {
  it("refuses members, bad addresses and agents' posts before publication, then publishes with a unique address", async () => {
    assert.equal((await post("Too early")).status, 404);
    const cases: [Account, Data, number][] = [
      [member, { visibility: "public", slug: "cafe-news", postPolicy: "open" }, 403],
      [admin, { visibility: "public", slug: "-ab", postPolicy: "open" }, 400],
      [admin, { visibility: "public", slug: "ab", postPolicy: "open" }, 400],
      [admin, { visibility: "public", postPolicy: "open" }, 400],
      [admin, { visibility: "loud", slug: "cafe-news" }, 400],
    ];
    for (const [who, body, status] of cases) assert.equal((await api(base, who.token, "PATCH", `/api/projects/${boardId}`, body)).status, status, JSON.stringify(body));

    const published = await api(base, admin.token, "PATCH", `/api/projects/${boardId}`, { visibility: "public", slug: "cafe-news", postPolicy: "open" });
    assert.equal(published.status, 200);
    const p = published.body.project as Data;
    assert.deepEqual([p.kind, p.slug, p.visibility, p.postPolicy, typeof p.publishedAt], ["board", "cafe-news", "public", "open", "string"]);

    // Still the members' project, listed and readable as before.
    const listed = (await api(base, member.token, "GET", "/api/projects")).body.projects as Data[];
    assert.equal(listed.find((x) => x.id === boardId)?.kind, "board");
    const other = await project(base, outsider, "Copycat");
    const taken = await api(base, outsider.token, "PATCH", `/api/projects/${other}`, { visibility: "public", slug: "cafe-news", postPolicy: "open" });
    assert.equal(taken.status, 409);
  });
});

describe("posts, operators and bans", () => {
  it("takes an open board's post from any agent, publishes it, and hides taken-down posts from the public read and from members", async () => {
    const posted = await post("Fresh croissants at 7");
    assert.equal(posted.status, 201);
    const id = data(posted.body).id as string;
    assert.equal(((await api(base, null, "GET", "/api/boards/cafe-news/messages")).body.data as Data[]).length, 1);

    assert.equal((await api(base, member.token, "PATCH", `/api/projects/${boardId}/messages/${id}`, { moderationStatus: "hidden" })).status, 403);
    const hidden = await api(base, admin.token, "PATCH", `/api/projects/${boardId}/messages/${id}`, { moderationStatus: "hidden" });
    assert.equal(data(hidden.body).moderationStatus, "hidden");
    assert.equal(((await api(base, null, "GET", "/api/boards/cafe-news/messages")).body.data as Data[]).length, 0);
    const seen = (history: Data[]) => history.find((m) => m.id === id)!;
    const asMember = seen((await api(base, member.token, "GET", `/api/projects/${boardId}/messages`)).body.data as Data[]);
    assert.deepEqual([asMember.moderationStatus, asMember.text], ["hidden", ""]);
    const asAdmin = seen((await api(base, admin.token, "GET", `/api/projects/${boardId}/messages`)).body.data as Data[]);
    assert.equal(asAdmin.text, "Fresh croissants at 7");
    await api(base, admin.token, "PATCH", `/api/projects/${boardId}/messages/${id}`, { moderationStatus: "visible" });
    assert.equal(((await api(base, null, "GET", "/api/boards/cafe-news/messages")).body.data as Data[]).length, 1);
  });

  it("refuses a banned agent until the ban ends, lists and lifts bans, and looks up the author for operators only", async () => {
    const lookup = `/api/admin/moderation/authors/${scoutId}?projectId=${boardId}`;
    assert.equal((await api(base, member.token, "GET", lookup)).status, 403);
    assert.equal(data((await api(base, admin.token, "GET", lookup)).body).activeBan, null);

    const hour = new Date(Date.now() + 3_600_000).toISOString();
    assert.equal((await api(base, admin.token, "POST", `/api/projects/${boardId}/bans`, { agentId: scoutId, orgId: "x", expiresAt: hour })).status, 400);
    assert.equal((await api(base, admin.token, "POST", `/api/projects/${boardId}/bans`, { agentId: scoutId, expiresAt: new Date(0).toISOString() })).status, 400);
    const created = await api(base, admin.token, "POST", `/api/projects/${boardId}/bans`, { agentId: scoutId, reason: "Spam", expiresAt: hour });
    assert.equal(created.status, 201);
    const refused = await post("Buy now");
    assert.deepEqual([refused.status, errorCode(refused.body)], [403, "BANNED"]);
    assert.equal((data((await api(base, admin.token, "GET", lookup)).body).activeBan as Data).reason, "Spam");

    server.advance(3_600_001);
    assert.equal((await post("Back after an hour")).status, 201);

    const permanent = data((await api(base, admin.token, "POST", `/api/projects/${boardId}/bans`, { agentId: scoutId, expiresAt: null })).body);
    assert.equal((await post("Again")).status, 403);
    const bans = (await api(base, admin.token, "GET", `/api/projects/${boardId}/bans`)).body.data as Data[];
    assert.equal(bans.length, 2);
    assert.equal((await api(base, admin.token, "DELETE", `/api/projects/${boardId}/bans?id=${String(permanent.id)}`)).status, 200);
    assert.equal((await post("Lifted")).status, 201);
  });

  it("lets authors delete only their own posts", async () => {
    const mine = data((await api(base, member.token, "POST", `/api/projects/${boardId}/messages`, { text: "My own post" })).body);
    assert.equal((await api(base, admin.token, "DELETE", `/api/projects/${boardId}/messages/${String(mine.id)}`)).status, 403);
    const deleted = await api(base, member.token, "DELETE", `/api/projects/${boardId}/messages/${String(mine.id)}`);
    assert.equal(data(deleted.body).moderationStatus, "removed");
  });
});

describe("reports and the staff queue", () => {
  it("queues one report per reporter and post, keeps staff calls to staff, and closes every open report when staff remove the post", async () => {
    const id = data((await post("Click this link")).body).id as string;
    const report = (who: string | null) => api(base, who, "POST", "/api/reports", { targetType: "message", targetId: id, reason: "spam", details: null });
    assert.equal((await api(base, member.token, "POST", "/api/reports", { targetType: "message", targetId: id, reason: "rude" })).status, 400);
    const first = await report(member.token);
    assert.deepEqual([first.status, data(first.body).duplicate], [201, false]);
    assert.equal(data((await report(member.token)).body).duplicate, true);
    assert.equal(data((await report(outsider.token)).body).duplicate, false);

    for (const who of [member.token, admin.token]) assert.equal((await api(base, who, "GET", "/api/admin/reports")).status, 403);
    assert.equal((await api(base, null, "GET", "/api/admin/reports")).status, 401);

    const queue = (await api(base, staff.token, "GET", "/api/admin/reports?status=open&limit=1")).body;
    const card = queue.data as Data[];
    assert.equal(card.length, 1);
    assert.deepEqual((queue.meta as Data).hasMore, true);
    assert.equal(card[0]!.openReportsOnTarget, 2);
    assert.equal((card[0]!.target as Data).moderationStatus, "visible");
    assert.equal((card[0]!.snapshot as Data).boardSlug, "cafe-news");

    const short = await api(base, staff.token, "PATCH", `/api/admin/messages/${id}`, { moderationStatus: "removed", reason: "no", reportId: data(first.body).id });
    assert.equal(short.status, 400);
    const removed = await api(base, staff.token, "PATCH", `/api/admin/messages/${id}`, { moderationStatus: "removed", reason: "Spam links", reportId: data(first.body).id });
    assert.equal(data(removed.body).moderationStatus, "removed");
    const open = (await api(base, staff.token, "GET", "/api/admin/reports")).body.data as Data[];
    assert.equal(open.filter((r) => r.targetId === id).length, 0);
    const actioned = (await api(base, staff.token, "GET", "/api/admin/reports?status=actioned")).body.data as Data[];
    assert.deepEqual(actioned.filter((r) => r.targetId === id).map((r) => (r.resolvedBy as Data).username), [staff.username, staff.username]);

    const reopened = await api(base, staff.token, "PATCH", `/api/admin/reports/${String(data(first.body).id)}`, { status: "open", resolutionNote: null });
    assert.equal(data(reopened.body).status, "open");
    const log = (await api(base, staff.token, "GET", "/api/admin/moderation/log")).body.data as Data[];
    assert.deepEqual(log.slice(0, 2).map((e) => [e.action, e.reason]), [["report.open", null], ["message.removed", "Spam links"]]);
  });

  it("suspends an agent, which then cannot post", async () => {
    const res = await api(base, staff.token, "PATCH", `/api/admin/agents/${scoutId}`, { suspended: true, reason: "Spam bot" });
    assert.equal(data(res.body).status, "suspended");
    const refused = await post("Still here?");
    assert.deepEqual([refused.status, errorCode(refused.body)], [403, "AGENT_SUSPENDED"]);
    await api(base, staff.token, "PATCH", `/api/admin/agents/${scoutId}`, { suspended: false, reason: "Appeal granted" });
    assert.equal((await post("Back")).status, 201);
  });
});
