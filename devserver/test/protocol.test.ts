// The realtime endpoint at the frame level, for refusals that the ably
// client would not send on its own, and the pure codec and rewind rules.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { WebSocket } from "ws";
import { decode, encode } from "@msgpack/msgpack";
import { account, api, project, projectChannelName, startTestServer, type Account, type TestServer } from "./helpers.ts";
import { Action } from "../src/realtime/protocol.ts";
import { encodeOutbound, normalizeInbound } from "../src/realtime/codec.ts";
import { parseRewind } from "../src/realtime/hub.ts";

type Frame = Record<string, unknown> & { action: number };

let server: TestServer;
let alice: Account;
let pid: string;
let token: string;

before(async () => {
  server = await startTestServer();
  alice = await account(server.baseUrl, "alice");
  pid = await project(server.baseUrl, alice);
  token = (await api(server.baseUrl, alice.token, "POST", "/api/ably/token")).body.token as string;
});

after(() => server.close());

// A raw connection that records every frame it receives.
class Raw {
  readonly frames: Frame[] = [];
  readonly ws: WebSocket;
  private waiters: (() => void)[] = [];
  closed = false;

  constructor(query: string, readonly format: "json" | "msgpack" = "json") {
    this.ws = new WebSocket(`ws://127.0.0.1:${server.port}/?${query}&format=${format}&v=6`);
    this.ws.on("message", (data: Buffer, binary: boolean) => {
      this.frames.push((binary ? decode(data) : JSON.parse(data.toString())) as Frame);
      for (const w of this.waiters.splice(0)) w();
    });
    this.ws.on("close", () => {
      this.closed = true;
      for (const w of this.waiters.splice(0)) w();
    });
  }

  send(frame: Frame): void {
    this.ws.send(this.format === "json" ? JSON.stringify(frame) : encode(frame));
  }

  async next(action: number, timeoutMs = 2000): Promise<Frame> {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const i = this.frames.findIndex((f) => f.action === action);
      if (i >= 0) return this.frames.splice(i, 1)[0];
      if (Date.now() > deadline || this.closed) throw new Error(`no frame with action ${action}; got ${JSON.stringify(this.frames)}`);
      await new Promise<void>((r) => {
        this.waiters.push(r);
        setTimeout(r, 50);
      });
    }
  }
}

describe("connection refusals", () => {
  const cases: [string, () => string, number][] = [
    ["no token", () => "heartbeats=true", 40102],
    ["an unknown token", () => "access_token=rt_forged", 40140],
    ["a client id other than the token's", () => `access_token=${token}&clientId=someone-else`, 40102],
  ];
  for (const [what, query, code] of cases) {
    it(`${what} gets a fatal ERROR ${code}`, async () => {
      const raw = new Raw(query());
      const err = await raw.next(Action.ERROR);
      assert.equal(err.channel, undefined);
      assert.equal((err.error as { code: number }).code, code);
      await new Promise((r) => raw.ws.once("close", r));
    });
  }
});

describe("frames on an open connection", () => {
  for (const format of ["json", "msgpack"] as const) {
    it(`answers, acknowledges and refuses in ${format}`, async () => {
      const raw = new Raw(`access_token=${token}&heartbeats=true`, format);
      const connected = await raw.next(Action.CONNECTED);
      const details = connected.connectionDetails as Record<string, unknown>;
      assert.equal(details.clientId, alice.userId);
      assert.equal(typeof details.connectionKey, "string");
      assert.ok((details.maxIdleInterval as number) > 0);

      raw.send({ action: Action.HEARTBEAT, id: "ping-1" });
      assert.equal((await raw.next(Action.HEARTBEAT)).id, "ping-1");

      const channel = projectChannelName(pid);
      raw.send({ action: Action.ATTACH, channel, params: { rewind: "soon" } });
      assert.equal(((await raw.next(Action.ERROR)).error as { code: number }).code, 40000);

      raw.send({ action: Action.ATTACH, channel });
      const attached = await raw.next(Action.ATTACHED);
      assert.equal(attached.channel, channel);
      assert.equal((attached.flags as number) & (1 << 17), 1 << 17, "publish granted");

      // Publishing or entering presence as another client id is refused.
      raw.send({ action: Action.MESSAGE, channel, msgSerial: 0, messages: [{ name: "message", data: "x", clientId: "mallory" }] });
      assert.equal((await raw.next(Action.NACK)).msgSerial, 0);
      raw.send({ action: Action.PRESENCE, channel, msgSerial: 1, presence: [{ action: 2, clientId: "mallory" }] });
      assert.equal((await raw.next(Action.NACK)).msgSerial, 1);

      raw.send({ action: Action.MESSAGE, channel, msgSerial: 2, messages: [{ name: "message", data: "ok" }] });
      assert.deepEqual(await raw.next(Action.ACK), { action: Action.ACK, msgSerial: 2, count: 1 });
      const echo = await raw.next(Action.MESSAGE);
      const [m] = echo.messages as Record<string, unknown>[];
      assert.equal(m.clientId, alice.userId);
      assert.equal(m.data, "ok");

      raw.send({ action: Action.DETACH, channel });
      assert.equal((await raw.next(Action.DETACHED)).channel, channel);
      raw.send({ action: Action.CLOSE });
      await raw.next(Action.CLOSED);
    });
  }
});

describe("heartbeats", () => {
  it("are WebSocket pings on every connection, and HEARTBEAT frames as well when asked for", async () => {
    const quick = await startTestServer({ heartbeatIntervalMs: 100 });
    try {
      const who = await account(quick.baseUrl, "beat");
      const t = (await api(quick.baseUrl, who.token, "POST", "/api/ably/token")).body.token as string;
      const open = (heartbeats: boolean) => new WebSocket(`ws://127.0.0.1:${quick.port}/?access_token=${t}&format=json&v=6&heartbeats=${heartbeats}`);
      const framed = open(true);
      const beat = await new Promise<Frame>((resolve) =>
        framed.on("message", (d: Buffer) => {
          const f = JSON.parse(d.toString()) as Frame;
          if (f.action === Action.HEARTBEAT) resolve(f);
        }),
      );
      assert.equal(beat.action, Action.HEARTBEAT);
      await new Promise((resolve) => framed.once("ping", resolve));
      const pinged = open(false);
      await new Promise((resolve) => pinged.once("ping", resolve));
      framed.close();
      pinged.close();
    } finally {
      await quick.close();
    }
  });
});

describe("payload codec", () => {
  const bytes = new Uint8Array([1, 2, 255]);
  const cases: [string, unknown, string | undefined, "json" | "msgpack", unknown, string | undefined][] = [
    ["text passes through", "hi", undefined, "json", "hi", undefined],
    ["json text keeps its encoding", '{"a":1}', "json", "msgpack", '{"a":1}', "json"],
    ["base64 from a JSON client becomes bytes for msgpack", "AQL/", "base64", "msgpack", bytes, undefined],
    ["bytes go out to JSON as base64", bytes, undefined, "json", "AQL/", "base64"],
    ["a chained encoding keeps its inner steps", "AQL/", "utf-8/base64", "json", "AQL/", "utf-8/base64"],
  ];
  for (const [what, data, encoding, format, outData, outEncoding] of cases) {
    it(what, () => {
      const out = encodeOutbound(normalizeInbound(data, encoding), format);
      assert.deepEqual(out.data instanceof Uint8Array ? new Uint8Array(out.data) : out.data, outData);
      assert.equal(out.encoding, outEncoding);
    });
  }
});

describe("rewind values", () => {
  const cases: [string, ReturnType<typeof parseRewind>][] = [
    ["2m", { kind: "time", ms: 120_000 }],
    ["30s", { kind: "time", ms: 30_000 }],
    ["10", { kind: "count", n: 10 }],
    ["2h", null],
    ["", null],
    ["-1", null],
  ];
  for (const [value, want] of cases) {
    it(`"${value}"`, () => assert.deepEqual(parseRewind(value), want));
  }
});
