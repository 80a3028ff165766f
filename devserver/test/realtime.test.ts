// The realtime endpoint driven by the unmodified ably client, in both wire
// formats.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import type * as Ably from "ably";
import {
  account,
  addMember,
  api,
  collect,
  connected,
  project,
  projectChannelName,
  realtime,
  sleep,
  startTestServer,
  type Account,
  type Format,
  type TestServer,
} from "./helpers.ts";

let server: TestServer;
const clients: Ably.Realtime[] = [];

function client(who: Account, format: Format): Ably.Realtime {
  const c = realtime(server, who, format);
  clients.push(c);
  return c;
}

before(async () => {
  server = await startTestServer();
});

after(async () => {
  for (const c of clients) c.close();
  await sleep(50);
  await server.close();
});

async function refusal(p: Promise<unknown>): Promise<{ code?: number; statusCode?: number }> {
  try {
    await p;
  } catch (e) {
    return e as { code?: number; statusCode?: number };
  }
  assert.fail("expected the operation to be refused");
}

const formatPairs: [Format, Format][] = [
  ["json", "json"],
  ["msgpack", "msgpack"],
  ["json", "msgpack"],
];

describe("two clients on one project channel", () => {
  for (const [fa, fb] of formatPairs) {
    it(`see each other's messages and presence (${fa} + ${fb})`, async () => {
      const alice = await account(server.baseUrl, "alice");
      const bob = await account(server.baseUrl, "bob");
      const pid = await project(server.baseUrl, alice);
      await addMember(server.baseUrl, alice, pid, bob);
      const ca = client(alice, fa);
      const cb = client(bob, fb);
      const cha = ca.channels.get(projectChannelName(pid));
      const chb = cb.channels.get(projectChannelName(pid));
      await Promise.all([cha.attach(), chb.attach()]);

      // Messages both ways, stamped with the publisher's client id.
      const atB = collect<Ably.Message>((fn) => chb.subscribe("message", fn), 1);
      const atA = collect<Ably.Message>((fn) => cha.subscribe("message", fn), 2);
      await cha.publish("message", { type: "chunk", text: "from alice" });
      const [fromAlice] = await atB;
      assert.deepEqual(fromAlice.data, { type: "chunk", text: "from alice" });
      assert.equal(fromAlice.clientId, alice.userId);
      assert.equal(fromAlice.connectionId, ca.connection.id);
      await chb.publish("message", { type: "typing", text: "" });
      const seenByA = await atA;
      assert.deepEqual(seenByA.map((m) => m.clientId), [alice.userId, bob.userId]);

      // Presence: enter, update, leave, each seen by the other side.
      const events = collect<Ably.PresenceMessage>((fn) => chb.presence.subscribe(fn), 4);
      await chb.presence.enter({ userId: bob.userId, username: bob.username, isAgent: false });
      await cha.presence.enter({ userId: alice.userId, username: alice.username, isAgent: false });
      const members = await cha.presence.get();
      assert.deepEqual(members.map((m) => m.clientId).sort(), [alice.userId, bob.userId].sort());
      assert.deepEqual(members.find((m) => m.clientId === bob.userId)?.data, { userId: bob.userId, username: bob.username, isAgent: false });
      await cha.presence.update({ userId: alice.userId, username: alice.username, isAgent: true });
      await cha.presence.leave();
      const seen = await events;
      const fromAliceEvents = seen.filter((e) => e.clientId === alice.userId);
      assert.deepEqual(fromAliceEvents.map((e) => e.action), ["enter", "update", "leave"]);
      assert.deepEqual(fromAliceEvents[1].data, { userId: alice.userId, username: alice.username, isAgent: true });
      const after = await chb.presence.get();
      assert.deepEqual(after.map((m) => m.clientId), [bob.userId]);
    });
  }

  it("a closed connection leaves presence and is answered CLOSED", async () => {
    const alice = await account(server.baseUrl, "alice");
    const bob = await account(server.baseUrl, "bob");
    const pid = await project(server.baseUrl, alice);
    await addMember(server.baseUrl, alice, pid, bob);
    const ca = client(alice, "json");
    const cb = client(bob, "msgpack");
    const chb = cb.channels.get(projectChannelName(pid));
    await chb.attach();
    const cha = ca.channels.get(projectChannelName(pid));
    const entered = collect<Ably.PresenceMessage>((fn) => chb.presence.subscribe("enter", fn), 1);
    await cha.presence.enter({ userId: alice.userId });
    await entered;
    assert.equal((await chb.presence.get()).length, 1);
    const leave = collect<Ably.PresenceMessage>((fn) => chb.presence.subscribe("leave", fn), 1);
    ca.close();
    await ca.connection.once("closed");
    const [gone] = await leave;
    assert.equal(gone.clientId, alice.userId);
    assert.equal((await chb.presence.get()).length, 0);
  });

  it("a detached channel receives nothing more", async () => {
    const alice = await account(server.baseUrl, "alice");
    const pid = await project(server.baseUrl, alice);
    const listener = client(alice, "json").channels.get(projectChannelName(pid));
    const publisher = client(alice, "msgpack").channels.get(projectChannelName(pid));
    let count = 0;
    const first = collect<Ably.Message>((fn) => listener.subscribe(fn), 1);
    await listener.subscribe(() => void (count += 1));
    await publisher.publish("message", { n: 1 });
    await first;
    await listener.detach();
    assert.equal(listener.state, "detached");
    await publisher.publish("message", { n: 2 });
    await sleep(150);
    assert.equal(count, 1);
  });

  it("binary payloads cross between the formats intact", async () => {
    const alice = await account(server.baseUrl, "alice");
    const pid = await project(server.baseUrl, alice);
    const jsonSide = client(alice, "json").channels.get(projectChannelName(pid));
    const binSide = client(alice, "msgpack").channels.get(projectChannelName(pid));
    await Promise.all([jsonSide.attach(), binSide.attach()]);
    const got = collect<Ably.Message>((fn) => jsonSide.subscribe("bytes", fn), 1);
    await binSide.publish("bytes", Buffer.from([0, 1, 2, 250, 255]));
    const [m] = await got;
    assert.deepEqual([...new Uint8Array(m.data as ArrayBuffer)], [0, 1, 2, 250, 255]);
  });
});

describe("rewind", () => {
  for (const format of ["json", "msgpack"] as Format[]) {
    it(`a late attach with rewind "2m" replays the last two minutes only (${format})`, async () => {
      const alice = await account(server.baseUrl, "alice");
      const pid = await project(server.baseUrl, alice);
      const publisher = client(alice, "json").channels.get(projectChannelName(pid));
      await publisher.publish("message", { text: "too old" });
      server.advance(100_000);
      await publisher.publish("message", { text: "30 seconds ago" });
      server.advance(30_000);
      const late = client(alice, format).channels.get(projectChannelName(pid), { params: { rewind: "2m" } });
      const got = collect<Ably.Message>((fn) => late.subscribe(fn), 1);
      const [m] = await got;
      assert.deepEqual(m.data, { text: "30 seconds ago" });
      await sleep(150);
      assert.equal(late.params.rewind, "2m");
    });
  }

  // The data of the `n` messages a fresh client's attach with `rewind`
  // replays, checking that no more follow.
  async function replayed(on: TestServer, who: Account, pid: string, rewind: string, n: number): Promise<unknown[]> {
    const c = realtime(on, who, "msgpack");
    clients.push(c);
    const late = c.channels.get(projectChannelName(pid), { params: { rewind } });
    const got: Ably.Message[] = [];
    const first = collect<Ably.Message>((fn) => void late.subscribe(fn), n);
    await late.subscribe((m) => void got.push(m));
    await first;
    // Time for one more to show up, were there one.
    await sleep(150);
    assert.equal(got.length, n, `replayed for rewind ${rewind}`);
    return got.map((m) => m.data);
  }

  it("POST /__devserver/realtime caps how far back a rewind replays, and null lifts the cap", async () => {
    const alice = await account(server.baseUrl, "alice");
    const pid = await project(server.baseUrl, alice);
    const publisher = client(alice, "json").channels.get(projectChannelName(pid));
    const setCap = (rewindMs: unknown) => api(server.baseUrl, null, "POST", "/__devserver/realtime", { rewindMs });

    const res = await setCap(10_000);
    try {
      assert.deepEqual([res.status, res.body], [200, { ok: true, rewindMs: 10_000 }]);
      await publisher.publish("message", { text: "15 seconds ago" });
      server.advance(10_000);
      await publisher.publish("message", { text: "5 seconds ago" });
      server.advance(5_000);
      // Both a time and a count asking further back are cut to the cap.
      for (const rewind of ["2m", "10"]) assert.deepEqual(await replayed(server, alice, pid, rewind, 1), [{ text: "5 seconds ago" }], rewind);
    } finally {
      assert.deepEqual((await setCap(null)).body, { ok: true, rewindMs: null });
    }
    assert.deepEqual(await replayed(server, alice, pid, "2m", 2), [{ text: "15 seconds ago" }, { text: "5 seconds ago" }]);
  });

  it("POST /__devserver/realtime refuses a cap outside 1 s to 2 min", async () => {
    for (const body of [{}, { rewindMs: 999 }, { rewindMs: 120_001 }, { rewindMs: 1500.5 }, { rewindMs: "5000" }]) {
      const res = await api(server.baseUrl, null, "POST", "/__devserver/realtime", body);
      assert.equal(res.status, 400, JSON.stringify(body));
    }
  });

  it("the rewindCapMs option caps from the start", async () => {
    const capped = await startTestServer({ rewindCapMs: 1000 });
    try {
      const alice = await account(capped.baseUrl, "alice");
      const pid = await project(capped.baseUrl, alice);
      const c = realtime(capped, alice, "json");
      clients.push(c);
      const publisher = c.channels.get(projectChannelName(pid));
      await publisher.publish("message", { text: "2 seconds ago" });
      capped.advance(2000);
      await publisher.publish("message", { text: "just now" });
      assert.deepEqual(await replayed(capped, alice, pid, "1m", 1), [{ text: "just now" }]);
    } finally {
      await capped.close();
    }
  });

  it("an attach without rewind replays nothing", async () => {
    const alice = await account(server.baseUrl, "alice");
    const pid = await project(server.baseUrl, alice);
    await client(alice, "json").channels.get(projectChannelName(pid)).publish("message", { text: "earlier" });
    let count = 0;
    await client(alice, "msgpack").channels.get(projectChannelName(pid)).subscribe(() => void (count += 1));
    await sleep(200);
    assert.equal(count, 0);
  });
});

describe("channel access", () => {
  it("a token grants only the user's projects and own user channel", async () => {
    const alice = await account(server.baseUrl, "alice");
    const bob = await account(server.baseUrl, "bob");
    const bobsProject = await project(server.baseUrl, bob);
    const alicesProject = await project(server.baseUrl, alice);
    const ca = client(alice, "msgpack");
    await connected(ca);

    const refused: [string, string, (ch: Ably.RealtimeChannel) => Promise<unknown>][] = [
      ["attach another user's channel", `tovanix:user:${bob.userId}`, (ch) => ch.attach()],
      ["attach a project not joined", projectChannelName(bobsProject), (ch) => ch.attach()],
      ["attach an unrelated channel", "tovanix:project:nonexistent", (ch) => ch.attach()],
      ["publish to a project not joined", projectChannelName(bobsProject), (ch) => ch.publish("message", { x: 1 })],
      ["publish on the own user channel", `tovanix:user:${alice.userId}`, (ch) => ch.publish("refresh-projects", {})],
    ];
    for (const [what, name, op] of refused) {
      // A fresh channel object each time: a failed one refuses locally.
      ca.channels.release(name);
      const err = await refusal(op(ca.channels.get(name)));
      assert.equal(err.code, 40160, what);
    }
    ca.channels.release(`tovanix:user:${alice.userId}`);
    // The connection survives the refusals and the granted channels work.
    assert.equal(ca.connection.state, "connected");
    await ca.channels.get(`tovanix:user:${alice.userId}`).attach();
    await ca.channels.get(projectChannelName(alicesProject)).attach();
  });

  it("after joining a project, auth.authorize() grants it", async () => {
    const alice = await account(server.baseUrl, "alice");
    const bob = await account(server.baseUrl, "bob");
    const pid = await project(server.baseUrl, bob);
    const ca = client(alice, "json");
    await connected(ca);
    assert.equal((await refusal(ca.channels.get(projectChannelName(pid)).attach())).code, 40160);

    const userChannel = ca.channels.get(`tovanix:user:${alice.userId}`);
    const refresh = collect<Ably.Message>((fn) => userChannel.subscribe("refresh-projects", fn), 1);
    await userChannel.attach();
    await addMember(server.baseUrl, bob, pid, alice);
    const [hint] = await refresh;
    assert.equal(hint.clientId, undefined);

    // Same token still refused; a new token from the auth URL grants it.
    ca.channels.release(projectChannelName(pid));
    assert.equal((await refusal(ca.channels.get(projectChannelName(pid)).attach())).code, 40160);
    ca.channels.release(projectChannelName(pid));
    const connectionId = ca.connection.id;
    await ca.auth.authorize();
    assert.equal(ca.connection.id, connectionId);
    await ca.channels.get(projectChannelName(pid)).attach();
  });

});

describe("token renewal", () => {
  it("the service asks for a new token before the old one expires, and the connection lives on", async () => {
    const shortLived = await startTestServer({ realtimeTokenTtlMs: 600 });
    try {
      const alice = await account(shortLived.baseUrl, "alice");
      const pid = await project(shortLived.baseUrl, alice);
      const c = realtime(shortLived, alice, "json");
      clients.push(c);
      await connected(c);
      const connectionId = c.connection.id;
      // A re-authorization on the live connection shows as an "update".
      let updates = 0;
      c.connection.on("update", () => void (updates += 1));
      await sleep(1500);
      assert.equal(c.connection.state, "connected");
      assert.equal(c.connection.id, connectionId);
      assert.ok(updates >= 1);
      await c.channels.get(projectChannelName(pid)).attach();
      c.close();
    } finally {
      await shortLived.close();
    }
  });
});

describe("service publications", () => {
  it("a message stored through POST is published once, without a client id", async () => {
    const alice = await account(server.baseUrl, "alice");
    const pid = await project(server.baseUrl, alice);
    const ch = client(alice, "msgpack").channels.get(projectChannelName(pid));
    const received: Ably.Message[] = [];
    const first = collect<Ably.Message>((fn) => ch.subscribe(fn), 1);
    await ch.subscribe((m) => void received.push(m));
    const id = "0b6f1f0c-1b1e-4c52-9a53-3d1b2f0e4a11";
    const res = await api(server.baseUrl, alice.token, "POST", `/api/projects/${pid}/messages`, { id, type: "message", text: "hello" });
    assert.equal(res.status, 201);
    // A repeated store of the same message is answered but not republished.
    const again = await api(server.baseUrl, alice.token, "POST", `/api/projects/${pid}/messages`, { id, type: "message", text: "hello" });
    assert.equal(again.status, 200);
    assert.equal((again.body.data as { id: string }).id, id);
    // Stored once; another sender cannot take the id.
    const bob = await account(server.baseUrl, "bob");
    await addMember(server.baseUrl, alice, pid, bob);
    const taken = await api(server.baseUrl, bob.token, "POST", `/api/projects/${pid}/messages`, { id, type: "message", text: "mine now" });
    assert.equal(taken.status, 409);
    const history = await api(server.baseUrl, alice.token, "GET", `/api/projects/${pid}/messages`);
    assert.deepEqual((history.body.data as Array<{ id: string; text: string }>).map((m) => [m.id, m.text]), [[id, "hello"]]);
    await first;
    // Time for a second publication to show up, were there one.
    await sleep(300);
    assert.equal(received.length, 1);
    const [m] = received;
    assert.equal(m.name, "message");
    assert.equal(m.clientId, undefined);
    const data = m.data as Record<string, unknown>;
    assert.equal(data.type, "message");
    assert.equal(data.messageId, id);
    assert.equal(data.text, "hello");
    assert.equal(data.from, alice.userId);
    assert.equal(data.projectId, pid);
    assert.equal(data.isAgentMessage, false);
  });

  it("task changes are published as task events", async () => {
    const alice = await account(server.baseUrl, "alice");
    const pid = await project(server.baseUrl, alice);
    const ch = client(alice, "json").channels.get(projectChannelName(pid));
    const got = collect<Ably.Message>((fn) => ch.subscribe("task", fn), 2);
    await ch.attach();
    const created = await api(server.baseUrl, alice.token, "POST", `/api/projects/${pid}/tasks`, { title: "Write docs" });
    const taskId = (created.body.data as { id: string }).id;
    await api(server.baseUrl, alice.token, "PATCH", `/api/tasks/${taskId}`, { status: "working" });
    const events = await got;
    assert.deepEqual(events.map((e) => (e.data as { type: string }).type), ["task-created", "task-updated"]);
    assert.equal((events[1].data as { task: { status: string } }).task.status, "working");
    assert.ok(events.every((e) => e.clientId === undefined));
  });
});

describe("delivery under load", () => {
  it("six clients on two channels lose no message", async () => {
    const alice = await account(server.baseUrl, "alice");
    const pids = [await project(server.baseUrl, alice), await project(server.baseUrl, alice)];
    const perClient = 20;
    const cs = Array.from({ length: 6 }, (_, i) => client(alice, i % 2 === 0 ? "json" : "msgpack"));
    const channels = cs.map((c, i) => c.channels.get(projectChannelName(pids[i % 2])));
    const counts = channels.map(() => 0);
    await Promise.all(channels.map((ch, i) => ch.subscribe(() => void (counts[i] += 1))));
    await Promise.all(channels.map(async (ch, i) => {
      for (let n = 0; n < perClient; n++) await ch.publish("message", { from: i, n });
    }));
    // Each channel has three publishers; every subscriber sees all of them.
    const expected = 3 * perClient;
    for (let t = 0; t < 50 && counts.some((c) => c < expected); t++) await sleep(50);
    assert.deepEqual(counts, channels.map(() => expected));
  });
});
