// The realtime WebSocket endpoint: the upgrade on "/" that the ably client
// opens, its query parameters, and the first answer (CONNECTED or ERROR).
import type { IncomingMessage, Server } from "node:http";
import type { Duplex } from "node:stream";
import { WebSocketServer, type WebSocket } from "ws";
import { Action, Errors, type ErrorInfo } from "./protocol.ts";
import { encodeFrame, parseFormat, type WireFormat } from "./codec.ts";
import { RealtimeConnection, type ConnectionDeps } from "./connection.ts";

const kSupportedVersions = new Set(["5", "6"]);

export interface RealtimeEndpoint {
  connections(): number;
  // Drops every connection, as a lost service would; new ones are accepted.
  dropAll(): void;
  close(): void;
}

function refuse(ws: WebSocket, format: WireFormat, error: ErrorInfo): void {
  ws.send(encodeFrame({ action: Action.ERROR, error }, format));
  ws.close();
}

export function attachRealtime(server: Server, deps: ConnectionDeps): RealtimeEndpoint {
  const wss = new WebSocketServer({ noServer: true, maxPayload: 1024 * 1024 });
  const live = new Set<RealtimeConnection>();

  server.on("upgrade", (req: IncomingMessage, socket: Duplex, head: Buffer) => {
    const url = new URL(req.url ?? "/", "http://devserver");
    if (url.pathname !== "/") {
      socket.destroy();
      return;
    }
    wss.handleUpgrade(req, socket, head, (ws) => onOpen(ws, url.searchParams));
  });

  function onOpen(ws: WebSocket, q: URLSearchParams): void {
    const format = parseFormat(q.get("format"));
    if (format === null) {
      refuse(ws, "json", Errors.badRequest(`Unsupported format "${q.get("format")}"`));
      return;
    }
    const v = q.get("v");
    if (v !== null && !kSupportedVersions.has(v)) {
      refuse(ws, format, Errors.unsupportedVersion(v));
      return;
    }
    const accessToken = q.get("access_token");
    if (!accessToken) {
      refuse(ws, format, Errors.tokenMissing());
      return;
    }
    const token = deps.tokens.lookup(accessToken);
    if (token === "unknown" || token === "expired") {
      refuse(ws, format, token === "unknown" ? Errors.tokenUnknown() : Errors.tokenExpired());
      return;
    }
    const clientId = q.get("clientId");
    if (clientId !== null && clientId !== token.clientId) {
      refuse(ws, format, Errors.clientIdMismatch());
      return;
    }
    const conn = new RealtimeConnection(ws, format, token, q.get("heartbeats") === "true", q.get("echo") !== "false", deps);
    live.add(conn);
    ws.on("close", () => live.delete(conn));
  }

  return {
    connections: () => live.size,
    dropAll: () => {
      for (const c of wss.clients) c.terminate();
    },
    close: () => {
      for (const c of wss.clients) c.terminate();
      wss.close();
    },
  };
}
