// The outage control: the service goes away for a while, as a lost service
// would, and comes back on the same address with the same state.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import type * as Ably from "ably";
import { account, api, collect, project, projectChannelName, realtime, sleep, startTestServer, type TestServer } from "./helpers.ts";

let server: TestServer;

before(async () => {
  server = await startTestServer();
});

after(async () => {
  await server.close();
});

const reachable = (base: string): Promise<boolean> =>
  fetch(`${base}/__devserver/health`).then(
    (res) => res.ok,
    () => false,
  );

describe("POST /__devserver/outage", () => {
  it("answers, drops every connection, refuses new ones for the time asked, then serves the same state again", async () => {
    const alice = await account(server.baseUrl, "alice");
    const pid = await project(server.baseUrl, alice);
    await api(server.baseUrl, alice.token, "POST", `/api/projects/${pid}/messages`, { text: "before" });
    // Back to the service soon after it returns, not after ably's usual 15 s.
    const client = realtime(server, alice, "json", { disconnectedRetryTimeout: 300 });
    try {
      await client.connection.once("connected");
      const channel = client.channels.get(projectChannelName(pid));
      await channel.attach();
      const dropped = client.connection.once("disconnected");

      const started = Date.now();
      const res = await api(server.baseUrl, null, "POST", "/__devserver/outage", { ms: 2000 });
      assert.equal(res.status, 200);
      assert.deepEqual(res.body, { ok: true, ms: 2000 });
      await dropped;
      assert.equal(await reachable(server.baseUrl), false);
      // A timer only ever fires late: halfway through it is still away.
      await sleep(Math.max(0, started + 1000 - Date.now()));
      assert.equal(await reachable(server.baseUrl), false);

      while (!(await reachable(server.baseUrl))) await sleep(100);
      assert.ok(Date.now() - started >= 2000);
      const history = await api(server.baseUrl, alice.token, "GET", `/api/projects/${pid}/messages`);
      assert.equal(history.status, 200);
      assert.deepEqual((history.body.data as Array<{ text: string }>).map((m) => m.text), ["before"]);

      // The realtime client connects again and hears the service.
      if (client.connection.state !== "connected") await client.connection.once("connected");
      const heard = collect<Ably.Message>((fn) => void channel.subscribe(fn), 1, 10_000);
      await api(server.baseUrl, alice.token, "POST", `/api/projects/${pid}/messages`, { text: "after" });
      const [m] = await heard;
      assert.equal((m.data as { text: string }).text, "after");
    } finally {
      client.close();
    }
  });

  it("refuses a length that is not a whole number of milliseconds up to ten minutes, and stays up", async () => {
    for (const body of [{}, { ms: 0 }, { ms: 1.5 }, { ms: "1000" }, { ms: 600_001 }]) {
      const res = await api(server.baseUrl, null, "POST", "/__devserver/outage", body);
      assert.equal(res.status, 400, JSON.stringify(body));
    }
    assert.equal(await reachable(server.baseUrl), true);
  });
});
