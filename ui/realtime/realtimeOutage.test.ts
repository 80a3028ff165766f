// While the realtime service is out of reach, the ably client tries only the
// configured origins: no connectivity check or fallback host of its own
// elsewhere. The real library runs against loopback servers; a connection to
// any other address is recorded and refused before it leaves the machine.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import * as Ably from "ably";
import http from "node:http";
import net from "node:net";
import { endpointOptions } from "./ablyOptions.ts";

const kLoopback = new Set(["127.0.0.1", "localhost", "::1"]);

let attempts: string[] = [];
const servers: net.Server[] = [];

function listen(server: net.Server): Promise<number> {
  servers.push(server);
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve((server.address() as net.AddressInfo).port)));
}

// The service: hands out realtime tokens.
const tokenService = () =>
  http.createServer((req, res) => {
    res.writeHead(req.url === "/api/ably/token" ? 200 : 404, { "Content-Type": "application/json" });
    res.end(JSON.stringify({ token: "tok", issued: Date.now(), expires: Date.now() + 3_600_000, clientId: "u1", capability: "{}" }));
  });

// A realtime endpoint that refuses connections: a port nobody listens on.
async function refusingPort(): Promise<number> {
  const port = await listen(net.createServer());
  await new Promise((resolve) => servers.pop()!.close(resolve));
  return port;
}

// A realtime endpoint that takes connections and never answers.
const held: net.Socket[] = [];
const silentPort = () => listen(net.createServer((socket) => void held.push(socket)));

beforeEach(() => {
  attempts = [];
  const connect = net.Socket.prototype.connect;
  vi.spyOn(net.Socket.prototype, "connect").mockImplementation(function (this: net.Socket, ...args: unknown[]) {
    // Node's own callers pass their arguments already normalised, as an array.
    const first = Array.isArray(args[0]) ? (args[0] as unknown[])[0] : args[0];
    const options = (typeof first === "object" && first !== null ? first : { port: first, host: args[1] }) as { host?: string; port?: number };
    const host = typeof options.host === "string" ? options.host : "localhost";
    attempts.push(`${host}:${options.port}`);
    if (!kLoopback.has(host)) {
      setImmediate(() => this.destroy(new Error(`blocked: ${host}`)));
      return this;
    }
    return (connect as (...a: unknown[]) => net.Socket).apply(this, args);
  });
});

afterEach(async () => {
  for (const socket of held.splice(0)) socket.destroy();
  await Promise.all(servers.splice(0).map((s) => new Promise((resolve) => s.close(resolve))));
});

describe("the realtime client during an outage", () => {
  it.each([
    { name: "refuses connections", endpoint: refusingPort },
    { name: "never answers", endpoint: silentPort },
  ])("contacts only the configured origins while the realtime endpoint $name", async ({ endpoint }) => {
    const servicePort = await listen(tokenService());
    const realtimePort = await endpoint();
    const client = new Ably.Realtime({
      authUrl: `http://127.0.0.1:${servicePort}/api/ably/token`,
      authMethod: "POST",
      clientId: "u1",
      ...endpointOptions(`http://127.0.0.1:${realtimePort}`),
      logLevel: 0,
      // Short waits, so that the library reaches its checks and fallbacks soon.
      webSocketSlowTimeout: 200,
      webSocketConnectTimeout: 1000,
      realtimeRequestTimeout: 1000,
    } as Ably.ClientOptions);
    try {
      await new Promise<void>((resolve) => client.connection.once("disconnected", () => resolve()));
      // Whatever it checks once the first try has failed.
      await new Promise((resolve) => setTimeout(resolve, 500));
    } finally {
      client.close();
    }
    expect(attempts).toContain(`127.0.0.1:${realtimePort}`);
    expect(attempts.filter((a) => a !== `127.0.0.1:${servicePort}` && a !== `127.0.0.1:${realtimePort}`)).toEqual([]);
  }, 30_000);
});
