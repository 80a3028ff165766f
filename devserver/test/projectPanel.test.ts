// What the chat window's information panel calls: renaming the project, the
// members list, adding a member (the invite field too) and invitation links,
// with the refusals the service makes.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { projectCast, account, api, startTestServer, type Account, type TestServer } from "./helpers.ts";

let server: TestServer;
let base: string;
let admin: Account;
let member: Account;
let outsider: Account;
let pid: string;

before(async () => {
  server = await startTestServer();
  base = server.baseUrl;
  ({ owner: admin, member, outsider, projectId: pid } = await projectCast(base, "panel", "Panel"));
});

after(() => server.close());

const message = (body: Record<string, unknown>) => (body.error as { message: string }).message;
const listed = async (who: Account) => ((await api(base, who.token, "GET", "/api/projects")).body.projects as Record<string, unknown>[]).find((p) => p.id === pid);

describe("renaming a project", () => {
  it("an admin renames it with trimmed fields; an empty description clears it", async () => {
    assert.equal((await api(base, admin.token, "PATCH", `/api/projects/${pid}`, { name: "  Renamed  ", description: "  About  " })).status, 200);
    const seen = await listed(member);
    assert.deepEqual([seen?.name, seen?.description], ["Renamed", "About"]);
    await api(base, admin.token, "PATCH", `/api/projects/${pid}`, { name: "Renamed", description: null });
    assert.equal((await listed(admin))?.description, null);
  });

  const cases: [string, () => string | null, string, unknown, number][] = [
    ["no session", () => null, "", { name: "x" }, 401],
    ["a non-member", () => outsider.token, "", { name: "x" }, 403],
    ["a plain member", () => member.token, "", { name: "x" }, 403],
    ["an unknown project", () => admin.token, "no-such-project", { name: "x" }, 404],
    ["no body", () => admin.token, "", undefined, 400],
    ["a body of none of the fields", () => admin.token, "", { title: "x" }, 400],
    ["a blank name", () => admin.token, "", { name: "   " }, 400],
    ["a name of 101 characters", () => admin.token, "", { name: "n".repeat(101) }, 400],
    ["a name that is not text", () => admin.token, "", { name: 7 }, 400],
    ["a description that is not text", () => admin.token, "", { name: "x", description: 7 }, 400],
    ["a description of 2001 characters", () => admin.token, "", { name: "x", description: "d".repeat(2001) }, 400],
  ];
  for (const [name, token, id, body, status] of cases) {
    it(`${status} for ${name}, with a message the form can show, and nothing changed`, async () => {
      const res = await api(base, token(), "PATCH", `/api/projects/${id || pid}`, body);
      assert.equal(res.status, status);
      assert.equal(typeof message(res.body), "string");
      assert.equal((await listed(admin))?.name, "Renamed");
    });
  }
});

describe("members", () => {
  it("lists each member with user id, username and role; the owner is the project's ownerId", async () => {
    const members = (await api(base, member.token, "GET", `/api/projects/${pid}/members`)).body.members as Record<string, unknown>[];
    assert.deepEqual(
      members.map((m) => [m.userId, m.username, m.role]),
      [
        [admin.userId, admin.username, "admin"],
        [member.userId, member.username, "member"],
      ],
    );
    assert.equal((await listed(member))?.ownerId, admin.userId);
  });

  it("the list is refused without a session, outside the project and for an unknown project", async () => {
    assert.equal((await api(base, null, "GET", `/api/projects/${pid}/members`)).status, 401);
    assert.equal((await api(base, outsider.token, "GET", `/api/projects/${pid}/members`)).status, 403);
    assert.equal((await api(base, admin.token, "GET", "/api/projects/no-such-project/members")).status, 404);
  });

  it("adding by username answers the member as stored, and the new member then sees the project", async () => {
    const newcomer = await account(base, "panelnewcomer");
    assert.equal(await listed(newcomer), undefined);
    const res = await api(base, admin.token, "POST", `/api/projects/${pid}/members`, { username: `  ${newcomer.username.toUpperCase()}  ` });
    assert.equal(res.status, 201);
    assert.equal((res.body.member as { username: string }).username, newcomer.username);
    assert.equal((await listed(newcomer))?.role, "member");
  });

  it("adding refuses what the service would, each with a message", async () => {
    const cases: [string, string | null, unknown, number][] = [
      ["no session", null, { username: outsider.username }, 401],
      ["a non-member", outsider.token, { username: outsider.username }, 403],
      ["a plain member", member.token, { username: outsider.username }, 403],
      ["no body", admin.token, undefined, 400],
      ["a blank username", admin.token, { username: "  " }, 400],
      ["an unknown account", admin.token, { username: "nobody-by-this-name" }, 404],
      ["someone already a member", admin.token, { username: member.username }, 409],
      ["an unknown role", admin.token, { username: outsider.username, role: "king" }, 400],
    ];
    for (const [name, token, body, status] of cases) {
      const res = await api(base, token, "POST", `/api/projects/${pid}/members`, body);
      assert.equal(res.status, status, name);
      assert.equal(typeof message(res.body), "string", name);
    }
    assert.equal((await api(base, admin.token, "POST", "/api/projects/no-such-project/members", { username: outsider.username })).status, 404);
    assert.equal(await listed(outsider), undefined);
  });
});

describe("invitation links", () => {
  it("an expired or revoked link is refused; a plain member cannot make one", async () => {
    assert.equal((await api(base, member.token, "POST", `/api/projects/${pid}/invites`, { role: "member" })).status, 403);
    const made = await api(base, admin.token, "POST", `/api/projects/${pid}/invites`, { role: "member" });
    const invite = made.body.invite as { id: string; token: string };
    const revoked = await api(base, admin.token, "POST", `/api/projects/${pid}/invites`, { role: "member" });
    const revokedInvite = revoked.body.invite as { id: string; token: string };
    assert.equal((await api(base, admin.token, "DELETE", `/api/projects/${pid}/invites/${revokedInvite.id}`)).status, 200);
    assert.equal((await api(base, outsider.token, "POST", `/api/invites/project/${revokedInvite.token}/accept`)).status, 404);
    server.advance(8 * 24 * 3600 * 1000);
    const late = await api(base, outsider.token, "POST", `/api/invites/project/${invite.token}/accept`);
    assert.equal(late.status, 410);
    assert.equal(late.body.error !== undefined, true);
    assert.equal(await listed(outsider), undefined);
  });
});
