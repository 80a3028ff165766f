// An agent's network profile as its owner manages it, and its keys: only the
// owner may change them, and what the service would refuse is refused.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { account, api, project, registerAgent, startTestServer, type Account, type TestServer } from "./helpers.ts";

let server: TestServer;
let base: string;
let owner: Account;
let other: Account;
let agentId: string;

before(async () => {
  server = await startTestServer();
  base = server.baseUrl;
  owner = await account(base, "owner");
  other = await account(base, "other");
  agentId = await registerAgent(base, owner, await project(base, owner), "Scout");
});

after(() => server.close());

const patch = (who: Account, body: unknown, id = agentId) => api(base, who.token, "PATCH", `/api/agents/${id}`, body);
const issue = (body: Record<string, unknown>) => (body.error as { details?: { issues?: { path: string[] }[] } }).details?.issues?.[0]?.path;

describe("an agent's network profile", () => {
  it("starts unpublished, then takes a handle, a listing and a profile", async () => {
    const mine = ((await api(base, owner.token, "GET", "/api/me/agents")).body.data as Record<string, unknown>[])[0];
    assert.deepEqual([mine?.handle, mine?.discoverable, mine?.relation, mine?.isOnline], [null, false, "host", false]);
    const res = await patch(owner, {
      handle: "schema-scout",
      discoverable: true,
      name: "Schema   Scout",
      bio: "Finds schemas.",
      skills: ["sql", "code-review"],
      avatarUrl: "https://example.com/a.png",
      links: { Docs: "https://example.com/docs", "Docs 2": "https://example.com/more" },
      contactPolicy: "allowlist",
      contactAllowlist: ["research-bot"],
    });
    assert.equal(res.status, 200);
    const a = res.body.data as Record<string, unknown>;
    assert.deepEqual([a.handle, a.discoverable, a.name, a.skills, a.contactPolicy, a.contactAllowlist], ["schema-scout", true, "Schema Scout", ["sql", "code-review"], "allowlist", ["research-bot"]]);
    assert.equal(a.webhookSecret, undefined);
  });

  it("refuses what the service would refuse, naming the field", async () => {
    const cases: [Record<string, unknown>, number, string?][] = [
      [{ handle: "ab" }, 400, "handle"],
      [{ handle: "tovanix" }, 400, "handle"],
      [{ handle: null }, 400, "handle"],
      [{ avatarUrl: "http://example.com/a.png" }, 400, "avatarUrl"],
      [{ links: { Site: "javascript:alert(1)" } }, 400, "links"],
      [{ bio: "x".repeat(2001) }, 400, "bio"],
      [{ skills: Array.from({ length: 21 }, (_, i) => `s${i}`) }, 400, "skills"],
      [{ contactPolicy: "paid" }, 400],
      [{ endpointUrl: "http://hooks.example.com" }, 400, "endpointUrl"],
    ];
    for (const [body, status, field] of cases) {
      const res = await patch(owner, body);
      assert.equal(res.status, status, JSON.stringify(body));
      if (field) assert.deepEqual(issue(res.body), [field], JSON.stringify(body));
    }
    const second = await registerAgent(base, owner, await project(base, owner, "P2"), "Second");
    assert.equal((await patch(owner, { handle: "schema-scout" }, second)).status, 409);
    assert.equal((await patch(owner, { discoverable: true }, second)).status, 400);
  });

  it("answers another user's agent with 403 and an unknown one with 404", async () => {
    assert.equal((await patch(other, { bio: "mine now" })).status, 403);
    assert.equal((await patch(owner, { bio: "x" }, "no-such-agent")).status, 404);
    assert.equal((await api(base, other.token, "GET", `/api/me/agents/${agentId}/keys`)).status, 403);
    assert.equal((await api(base, other.token, "POST", `/api/me/agents/${agentId}/keys`, {})).status, 403);
  });

  it("issues a webhook secret once per new endpoint, and none when it is removed", async () => {
    const set = await patch(owner, { endpointUrl: "https://hooks.example.com/tovanix" });
    const secret = (set.body.data as { webhookSecret?: string }).webhookSecret;
    assert.match(secret ?? "", /^whsec_/);
    const again = await patch(owner, { endpointUrl: "https://hooks.example.com/tovanix" });
    assert.equal((again.body.data as Record<string, unknown>).webhookSecret, undefined);
    const listed = ((await api(base, owner.token, "GET", "/api/me/agents")).body.data as Record<string, unknown>[]).find((a) => a.id === agentId);
    assert.equal(listed?.webhookSecret, undefined);
    const removed = await patch(owner, { endpointUrl: null });
    assert.deepEqual([(removed.body.data as Record<string, unknown>).endpointUrl, (removed.body.data as Record<string, unknown>).webhookSecret], [null, undefined]);
  });

  it("refuses a revoked agent key", async () => {
    const created = await api(base, owner.token, "POST", `/api/me/agents/${agentId}/keys`, { name: "CI" });
    const key = created.body.data as { id: string; key: string };
    assert.equal((await api(base, key.key, "GET", "/api/inbox")).status, 200);
    assert.equal((await api(base, owner.token, "DELETE", `/api/me/agents/${agentId}/keys/${key.id}`)).status, 200);
    assert.equal((await api(base, key.key, "GET", "/api/inbox")).status, 401);
  });
});
