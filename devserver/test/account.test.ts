// The account screen's endpoints and the project list's leave and delete: the
// reply fields the screens read, and what the service refuses.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { account, addMember, api, project, startTestServer, type Account, type TestServer } from "./helpers.ts";

let server: TestServer;
let base: string;

before(async () => {
  server = await startTestServer();
  base = server.baseUrl;
});

after(() => server.close());

const kPassword = "correct horse battery";

describe("e-mail and password", () => {
  it("changes the e-mail, answering the new address, and refuses a malformed or taken one in the short form", async () => {
    const me = await account(base, "mail");
    const other = await account(base, "mail");
    const ok = await api(base, me.token, "POST", "/api/auth/update-email", { email: " me@example.com " });
    assert.equal(ok.status, 200);
    assert.equal(ok.body.email, "me@example.com");
    assert.equal((await api(base, me.token, "GET", "/api/auth/me")).body.email, "me@example.com");
    for (const [email, status] of [["not-an-address", 400], ["ME@example.com", 409]] as const) {
      const res = await api(base, other.token, "POST", "/api/auth/update-email", { email });
      assert.equal(res.status, status, email);
      assert.equal(typeof res.body.error, "string");
    }
  });

  it("refuses a wrong current password or a short new one; a change ends every session and hands out a new token", async () => {
    const me = await account(base, "pw");
    const second = (await api(base, null, "POST", "/api/auth/token", { username: me.username, password: kPassword })).body.token as string;
    const wrong = await api(base, me.token, "POST", "/api/auth/change-password", { currentPassword: "nope", newPassword: "long enough" });
    assert.equal(wrong.status, 403);
    assert.equal(wrong.body.error, "Current password is incorrect");
    const short = await api(base, me.token, "POST", "/api/auth/change-password", { currentPassword: kPassword, newPassword: "7 chars" });
    assert.equal(short.status, 400);

    const changed = await api(base, me.token, "POST", "/api/auth/change-password", { currentPassword: kPassword, newPassword: "8 chars!" });
    assert.equal(changed.status, 200);
    const token = changed.body.token as string;
    for (const old of [me.token, second]) assert.equal((await api(base, old, "GET", "/api/auth/me")).status, 401);
    assert.equal((await api(base, token, "GET", "/api/auth/me")).status, 200);
    assert.equal((await api(base, null, "POST", "/api/auth/token", { username: me.username, password: kPassword })).status, 401);
    assert.equal((await api(base, null, "POST", "/api/auth/token", { username: me.username, password: "8 chars!" })).status, 200);
  });
});

describe("account deletion", () => {
  const preview = async (who: Account) => (await api(base, who.token, "GET", "/api/me/account-deletion")).body.data as Record<string, unknown>;

  it("previews the organizations deleted, transferred and left, and what confirms the deletion", async () => {
    const ann = await account(base, "del");
    const bob = await account(base, "del");
    // Ann's personal organization holds a project shared with Bob.
    const annOrg = ((await api(base, ann.token, "GET", "/api/orgs")).body.orgs as { id: string; name: string }[])[0];
    const shared = (await api(base, ann.token, "POST", "/api/projects", { name: "Shared", orgId: annOrg.id })).body.project as { id: string };
    await addMember(base, ann, shared.id, bob);
    await api(base, ann.token, "POST", "/api/projects", { name: "Alone", orgId: annOrg.id });
    const data = await preview(ann);
    assert.deepEqual(data.blockers, []);
    assert.deepEqual(data.orgsToDelete, [{ id: annOrg.id, name: annOrg.name, projectCount: 2, sharedProjectCount: 1 }]);
    assert.deepEqual(data.orgsToTransfer, []);
    assert.deepEqual(data.orgsToLeave, []);
    assert.equal(data.confirmWith, "password");
    assert.equal(data.username, ann.username);
  });

  it("is blocked while an owned organization has members and no other owner", async () => {
    const owner = await account(base, "blk");
    const member = await account(base, "blk");
    const org = (await api(base, owner.token, "POST", "/api/orgs", { name: "Crew" })).body.org as { id: string };
    server.svc.store.org(org.id)!.members.push({ userId: member.userId, role: "member" });
    const data = await preview(owner);
    assert.equal((data.blockers as { orgId: string }[])[0].orgId, org.id);
    const refused = await api(base, owner.token, "DELETE", "/api/me", { password: kPassword });
    assert.equal(refused.status, 409);
    assert.equal((await api(base, owner.token, "GET", "/api/auth/me")).status, 200);
    // The member only leaves.
    assert.deepEqual((await preview(member)).orgsToLeave, [{ id: org.id, name: "Crew" }]);
  });

  it("deletes with the password: the account can no longer sign in, its shared project's other members keep it", async () => {
    const ann = await account(base, "gone");
    const bob = await account(base, "gone");
    const pid = await project(base, ann, "Personal shared");
    await addMember(base, ann, pid, bob);
    assert.equal((await api(base, ann.token, "DELETE", "/api/me", { password: "wrong" })).status, 403);
    assert.equal((await api(base, ann.token, "DELETE", "/api/me", { password: kPassword })).status, 200);
    assert.equal((await api(base, null, "POST", "/api/auth/token", { username: ann.username, password: kPassword })).status, 401);
    assert.equal((await api(base, ann.token, "GET", "/api/auth/me")).status, 401);
    const bobs = (await api(base, bob.token, "GET", "/api/projects")).body.projects as { id: string }[];
    assert.ok(bobs.some((p) => p.id === pid));
  });

  it("an account without a password confirms with its username, ignoring case and spaces", async () => {
    const gh = (await api(base, null, "POST", "/api/auth/github/exchange", { code: "gh-test-Octo_del" })).body as unknown as Account;
    assert.equal((await preview(gh)).confirmWith, "username");
    assert.equal((await api(base, gh.token, "DELETE", "/api/me", { confirm: "someone-else" })).status, 403);
    assert.equal((await api(base, gh.token, "DELETE", "/api/me", { confirm: " octo_DEL " })).status, 200);
  });
});

describe("leaving and deleting projects, and their links", () => {
  it("refuses a non-member leaving and a non-admin deleting; a member leaves", async () => {
    const owner = await account(base, "proj");
    const member = await account(base, "proj");
    const outsider = await account(base, "proj");
    const pid = await project(base, owner, "Club");
    await addMember(base, owner, pid, member);
    assert.equal((await api(base, outsider.token, "DELETE", `/api/projects/${pid}/members/${outsider.userId}`)).status, 403);
    assert.equal((await api(base, member.token, "DELETE", `/api/projects/${pid}`)).status, 403);
    assert.equal((await api(base, member.token, "DELETE", `/api/projects/${pid}/members/${member.userId}`)).status, 200);
    assert.equal((await api(base, owner.token, "DELETE", `/api/projects/${pid}`)).status, 200);
    assert.deepEqual((await api(base, owner.token, "GET", "/api/projects")).body.projects, []);
  });

  it("a client-portal link expires after 90 days, a member link sooner; both are listed until revoked", async () => {
    const owner = await account(base, "link");
    const pid = await project(base, owner, "Links");
    const now = Date.now();
    for (const role of ["observer", "member"]) assert.equal((await api(base, owner.token, "POST", `/api/projects/${pid}/invites`, { role })).status, 201);
    const invites = (await api(base, owner.token, "GET", `/api/projects/${pid}/invites`)).body.invites as { id: string; role: string; expiresAt: string; useCount: number; maxUses: null }[];
    const days = (role: string) => Math.round((Date.parse(invites.find((i) => i.role === role)!.expiresAt) - now) / 86_400_000);
    assert.equal(days("observer"), 90);
    assert.ok(days("member") < 90);
    assert.equal((await api(base, owner.token, "DELETE", `/api/projects/${pid}/invites/${invites[0].id}`)).status, 200);
    assert.equal(((await api(base, owner.token, "GET", `/api/projects/${pid}/invites`)).body.invites as unknown[]).length, 1);
  });
});
