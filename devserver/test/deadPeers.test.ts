// Peers that stop answering: the devserver pings every connection and drops
// one from which nothing has come for the limit, as Ably does, so its
// presence members leave; live clients answer the pings and stay.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { fileURLToPath } from "node:url";
import type * as Ably from "ably";
import { WebSocket } from "ws";
import { Action } from "../src/realtime/protocol.ts";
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
  type TestServer,
} from "./helpers.ts";

const kHeartbeatMs = 300;
const kDeadPeerMs = 1500;
// Long enough for a dropped peer's leave to arrive on a busy machine.
const kLeaveWaitMs = 5 * kDeadPeerMs;

let server: TestServer;
const clients: Ably.Realtime[] = [];

before(async () => {
  server = await startTestServer({ heartbeatIntervalMs: kHeartbeatMs, deadPeerTimeoutMs: kDeadPeerMs });
});

after(async () => {
  for (const c of clients) c.close();
  await sleep(50);
  await server.close();
});

function client(who: Account, format: "json" | "msgpack" = "msgpack"): Ably.Realtime {
  const c = realtime(server, who, format);
  clients.push(c);
  return c;
}

// A raw client that never answers pings: it attaches, enters presence, and
// then sends only what the test tells it to.
async function unansweringPeer(who: Account, channel: string): Promise<WebSocket> {
  const token = (await api(server.baseUrl, who.token, "POST", "/api/ably/token")).body.token as string;
  const ws = new WebSocket(`ws://127.0.0.1:${server.port}/?access_token=${token}&format=json&v=6&heartbeats=false`, { autoPong: false });
  const frames: { action: number }[] = [];
  ws.on("message", (d: Buffer) => void frames.push(JSON.parse(d.toString()) as { action: number }));
  const until = async (action: number): Promise<void> => {
    while (!frames.some((f) => f.action === action)) await sleep(20);
  };
  await until(Action.CONNECTED);
  ws.send(JSON.stringify({ action: Action.ATTACH, channel }));
  await until(Action.ATTACHED);
  ws.send(JSON.stringify({ action: Action.PRESENCE, channel, msgSerial: 0, presence: [{ action: 2, data: "here" }] }));
  await until(Action.ACK);
  return ws;
}

describe("a peer that stops answering", () => {
  it("is dropped and leaves presence, while peers that answer pings or send frames stay", async () => {
    const alice = await account(server.baseUrl, "alice");
    const bob = await account(server.baseUrl, "bob");
    const carol = await account(server.baseUrl, "carol");
    const pid = await project(server.baseUrl, alice);
    await addMember(server.baseUrl, alice, pid, bob);
    await addMember(server.baseUrl, alice, pid, carol);
    const channelName = projectChannelName(pid);

    // Live ably clients in both formats; they send nothing of their own.
    const watchers = [client(alice, "json"), client(alice, "msgpack")];
    const watch = watchers[0].channels.get(channelName);
    await Promise.all(watchers.map((w) => w.channels.get(channelName).attach()));
    const ids = watchers.map((w) => w.connection.id);
    const entered = collect<Ably.PresenceMessage>((fn) => void watch.presence.subscribe("enter", fn), 2);
    const left = collect<Ably.PresenceMessage>((fn) => void watch.presence.subscribe("leave", fn), 1, kLeaveWaitMs);

    const silent = await unansweringPeer(bob, channelName);
    const silentClosed = new Promise((resolve) => silent.once("close", resolve));
    // Never pongs either, but keeps talking: what it sends counts.
    const chatty = await unansweringPeer(carol, channelName);
    const chatter = setInterval(() => chatty.send(JSON.stringify({ action: Action.HEARTBEAT })), kHeartbeatMs);
    let chattyClosed = false;
    chatty.once("close", () => void (chattyClosed = true));
    try {
      await entered;
      const [gone] = await left;
      assert.equal(gone.clientId, bob.userId);
      await silentClosed;
      // Past the limit twice over, the others are still there.
      await sleep(2 * kDeadPeerMs);
      assert.equal(chattyClosed, false);
      assert.deepEqual(watchers.map((w) => [w.connection.state, w.connection.id]), ids.map((id) => ["connected", id]));
      assert.deepEqual((await watch.presence.get()).map((m) => m.clientId), [carol.userId]);
    } finally {
      clearInterval(chatter);
      chatty.close();
      silent.terminate();
    }
  });

  it("a stopped host process is dropped; woken, it connects anew and enters presence again", async () => {
    const alice = await account(server.baseUrl, "alice");
    const host = await account(server.baseUrl, "host");
    const pid = await project(server.baseUrl, alice);
    await addMember(server.baseUrl, alice, pid, host);
    const channelName = projectChannelName(pid);
    const watch = client(alice).channels.get(channelName);
    await watch.attach();
    const enters: Ably.PresenceMessage[] = [];
    const leaves: Ably.PresenceMessage[] = [];
    await watch.presence.subscribe("enter", (m) => void enters.push(m));
    await watch.presence.subscribe("leave", (m) => void leaves.push(m));
    const waitFor = async (what: string, done: () => boolean, ms = kLeaveWaitMs): Promise<void> => {
      const deadline = Date.now() + ms;
      while (!done()) {
        if (Date.now() > deadline) assert.fail(`no ${what} in time`);
        await sleep(50);
      }
    };

    const args = { baseUrl: server.baseUrl, host: server.host, port: server.port, token: host.token, userId: host.userId, channel: channelName };
    const fixture = fileURLToPath(new URL("./fixtures/presenceHost.ts", import.meta.url));
    const child = spawn(process.execPath, ["--import", "tsx", fixture, JSON.stringify(args)], { stdio: ["ignore", "ignore", "inherit"] });
    try {
      // Starting a Node process with tsx takes a while on a loaded machine.
      await waitFor("enter", () => enters.length === 1, 30_000);
      const asleep = enters[0].connectionId;
      process.kill(child.pid!, "SIGSTOP");
      await waitFor("leave", () => leaves.length === 1);
      assert.equal(leaves[0].connectionId, asleep);
      assert.deepEqual(await watch.presence.get(), []);

      process.kill(child.pid!, "SIGCONT");
      await waitFor("enter after waking", () => enters.length === 2);
      assert.equal(enters[1].clientId, host.userId);
      assert.notEqual(enters[1].connectionId, asleep);
      assert.deepEqual((await watch.presence.get()).map((m) => m.connectionId), [enters[1].connectionId]);
    } finally {
      child.kill("SIGKILL");
    }
  });
});
