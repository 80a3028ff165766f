// Builds the devserver: one HTTP server for the REST endpoints and the
// realtime WebSocket endpoint, over one in-memory store.
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { randomBytes } from "node:crypto";
import { Router } from "./http/router.ts";
import { Store } from "./store.ts";
import { Hub } from "./realtime/hub.ts";
import { TokenRegistry, userChannel } from "./realtime/tokens.ts";
import { attachRealtime, type RealtimeEndpoint } from "./realtime/endpoint.ts";
import { InboxWaiters } from "./inbox.ts";
import type { Services } from "./services.ts";
import { registerAuthRoutes } from "./routes/auth.ts";
import { registerAccountRoutes } from "./routes/account.ts";
import { registerRealtimeRoutes } from "./routes/realtime.ts";
import { registerProjectRoutes } from "./routes/projects.ts";
import { registerMessageRoutes } from "./routes/messages.ts";
import { registerTaskRoutes } from "./routes/tasks.ts";
import { registerAgentRoutes } from "./routes/agents.ts";
import { registerNetworkRoutes } from "./routes/network.ts";
import { registerAttachmentRoutes } from "./routes/attachments.ts";
import { registerOrgRoutes } from "./routes/orgs.ts";
import { registerOrgAdminRoutes } from "./routes/orgAdmin.ts";
import { registerBillingRoutes } from "./routes/billing.ts";
import { registerControlRoutes } from "./routes/control.ts";
import { registerThreadRoutes } from "./routes/threads.ts";
import { registerHireRoutes } from "./routes/hires.ts";
import { registerBoardRoutes } from "./routes/boards.ts";
import { registerModerationRoutes } from "./routes/moderation.ts";
import { registerLinkRoutes } from "./routes/linkRoutes.ts";
import { registerReportRoutes } from "./routes/reports.ts";

export interface DevServerOptions {
  host?: string;
  port?: number;
  // The service's clock; tests move it to age messages without waiting.
  now?: () => number;
  stateFile?: string | null;
  heartbeatIntervalMs?: number;
  // A realtime connection silent this long (no frame, no answer to the
  // pings) is dropped; default two heartbeat intervals and a margin. Must be
  // longer than the heartbeat interval.
  deadPeerTimeoutMs?: number;
  // Caps how far back a rewind replays (1000 to 120000 ms); the same as the
  // test control POST /__devserver/realtime.
  rewindCapMs?: number;
  realtimeTokenTtlMs?: number;
  log?: (line: string) => void;
  // The web application's origin, for claim and password-reset links.
  webOrigin?: string;
  portalSessionTtlMs?: number;
}

export interface DevServer {
  baseUrl: string;
  host: string;
  port: number;
  svc: Services;
  realtime: RealtimeEndpoint;
  close(): Promise<void>;
}

// Vite's development server, where a trial run's web application lives.
const kDefaultWebOrigin = "http://127.0.0.1:5173";

const kProjectChannel = /^tovanix:project:(.+)$/;

const kDefaultHeartbeatIntervalMs = 15_000;
// Slack beyond two heartbeat intervals, for a busy peer's pong to arrive.
const kDeadPeerMarginMs = 5_000;

export async function startDevServer(opts: DevServerOptions = {}): Promise<DevServer> {
  const now = opts.now ?? Date.now;
  const log = opts.log ?? (() => {});
  const heartbeatIntervalMs = opts.heartbeatIntervalMs ?? kDefaultHeartbeatIntervalMs;
  const deadPeerTimeoutMs = opts.deadPeerTimeoutMs ?? 2 * heartbeatIntervalMs + kDeadPeerMarginMs;
  // A shorter limit would drop idle clients between two pings.
  if (!(deadPeerTimeoutMs > heartbeatIntervalMs)) {
    throw new RangeError(`deadPeerTimeoutMs (${deadPeerTimeoutMs}) must be longer than heartbeatIntervalMs (${heartbeatIntervalMs})`);
  }
  const store = new Store(now, opts.stateFile ?? null);
  const svc: Services = {
    store,
    hub: new Hub(now),
    tokens: new TokenRegistry(now, opts.realtimeTokenTtlMs),
    now,
    secret: randomBytes(32).toString("hex"),
    inbox: new InboxWaiters(),
  };
  if (opts.rewindCapMs !== undefined) svc.hub.setRewindCap(opts.rewindCapMs);

  const router = new Router();
  registerAuthRoutes(router, svc);
  registerAccountRoutes(router, svc);
  registerRealtimeRoutes(router, svc);
  registerProjectRoutes(router, svc);
  registerMessageRoutes(router, svc);
  registerTaskRoutes(router, svc);
  registerAgentRoutes(router, svc);
  registerNetworkRoutes(router, svc);
  registerAttachmentRoutes(router, svc);
  registerOrgRoutes(router, svc);
  registerOrgAdminRoutes(router, svc);
  registerBillingRoutes(router, svc);
  registerControlRoutes(router, svc, { outage: (ms) => outage(ms) });
  registerThreadRoutes(router, svc);
  registerHireRoutes(router, svc);
  registerBoardRoutes(router, svc);
  registerModerationRoutes(router, svc);
  registerLinkRoutes(router, svc, { webOrigin: opts.webOrigin ?? kDefaultWebOrigin, portalSessionTtlMs: opts.portalSessionTtlMs });
  registerReportRoutes(router, svc);

  const server: Server = createServer((req, res) => {
    const started = Date.now();
    // The web app calls from its own origin; bearer tokens, no cookies.
    res.setHeader("Access-Control-Allow-Origin", "*");
    res.setHeader("Access-Control-Allow-Headers", "Authorization, Content-Type, X-API-Key");
    res.setHeader("Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE, OPTIONS");
    res.setHeader("Access-Control-Expose-Headers", "Content-Disposition, Location");
    if (req.method === "OPTIONS") {
      res.writeHead(204).end();
      return;
    }
    router.handle(req, res).then(
      (status) => log(`[http] ${req.method} ${(req.url ?? "").split("?")[0]} ${status} ${Date.now() - started}ms`),
      (e: unknown) => log(`[http] ${req.method} ${req.url} failed: ${String(e)}`),
    );
  });
  server.keepAliveTimeout = 5000;

  const realtime = attachRealtime(server, {
    hub: svc.hub,
    tokens: svc.tokens,
    now,
    heartbeatIntervalMs,
    deadPeerTimeoutMs,
    log,
    stillPermitted: (clientId, channel) => {
      if (channel === userChannel(clientId)) return store.user(clientId) !== undefined;
      const m = kProjectChannel.exec(channel);
      const project = m ? store.project(m[1]) : undefined;
      return project !== undefined && store.projectRole(project, clientId) !== undefined;
    },
  });

  const host = opts.host ?? "127.0.0.1";
  await new Promise<void>((resolve, reject) => {
    server.once("error", reject);
    server.listen(opts.port ?? 0, host, () => resolve());
  });
  const port = (server.address() as AddressInfo).port;

  // A test's stand-in for the service going away: no new connections, every
  // open one (HTTP and realtime) dropped, then the same port again with the
  // state kept in memory.
  let outageTimer: ReturnType<typeof setTimeout> | null = null;
  let closing = false;
  function outage(ms: number): void {
    if (outageTimer !== null || closing) return;
    log(`[devserver] outage for ${ms} ms`);
    server.close();
    server.closeAllConnections();
    realtime.dropAll();
    outageTimer = setTimeout(() => {
      outageTimer = null;
      if (closing) return;
      const failed = (e: Error): void => log(`[devserver] listening again failed: ${String(e)}`);
      server.once("error", failed);
      server.listen(port, host, () => {
        server.off("error", failed);
        log("[devserver] back after the outage");
      });
    }, ms);
  }

  return {
    baseUrl: `http://${host}:${port}`,
    host,
    port,
    svc,
    realtime,
    close: async () => {
      closing = true;
      if (outageTimer !== null) clearTimeout(outageTimer);
      outageTimer = null;
      realtime.close();
      store.flush();
      server.closeAllConnections();
      await new Promise<void>((resolve) => server.close(() => resolve()));
    },
  };
}
