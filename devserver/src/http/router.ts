// A small method-and-path router. Handlers get a context and return a reply;
// a thrown ApiError becomes the route's envelope form.
import type { IncomingMessage, ServerResponse } from "node:http";
import { ApiError, errorBody, badRequest, type EnvelopeForm } from "./errors.ts";
import { isRecord, type Body } from "./validate.ts";

// Raw bodies (attachment uploads) and JSON bodies.
const kMaxBody = 60 * 1024 * 1024;
const kMaxJsonBody = 1024 * 1024;
const tooLarge = (limit: number): ApiError => new ApiError(413, "PAYLOAD_TOO_LARGE", `Request body too large (max ${limit} bytes)`);

export interface Ctx {
  req: IncomingMessage;
  method: string;
  path: string;
  params: Record<string, string>;
  query: URLSearchParams;
  // The address this request reached the devserver at, for links it hands out.
  baseUrl: string;
  // Aborted when the client goes away (long polls stop waiting).
  signal: AbortSignal;
  rawBody(): Promise<Buffer>;
  json(): Promise<Body>;
}

export interface Reply {
  status?: number;
  json?: unknown;
  redirect?: string;
  bytes?: Buffer;
  text?: string;
  contentType?: string;
  headers?: Record<string, string>;
  // Runs once the reply has been handed to the connection.
  afterSent?: () => void;
}

export type Handler = (ctx: Ctx) => Reply | Promise<Reply>;

interface Route {
  method: string;
  regex: RegExp;
  keys: string[];
  handler: Handler;
  form: EnvelopeForm;
}

export class Router {
  private readonly routes: Route[] = [];

  add(method: string, pattern: string, handler: Handler, form: EnvelopeForm = "envelope"): void {
    const keys: string[] = [];
    const source = pattern
      .split("/")
      .map((part) => {
        if (!part.startsWith(":")) return part.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
        keys.push(part.slice(1));
        return "([^/]+)";
      })
      .join("/");
    this.routes.push({ method, regex: new RegExp(`^${source}$`), keys, handler, form });
  }

  get(p: string, h: Handler, form?: EnvelopeForm): void {
    this.add("GET", p, h, form);
  }
  post(p: string, h: Handler, form?: EnvelopeForm): void {
    this.add("POST", p, h, form);
  }
  put(p: string, h: Handler, form?: EnvelopeForm): void {
    this.add("PUT", p, h, form);
  }
  patch(p: string, h: Handler, form?: EnvelopeForm): void {
    this.add("PATCH", p, h, form);
  }
  delete(p: string, h: Handler, form?: EnvelopeForm): void {
    this.add("DELETE", p, h, form);
  }

  async handle(req: IncomingMessage, res: ServerResponse): Promise<number> {
    const url = new URL(req.url ?? "/", "http://devserver");
    const method = req.method ?? "GET";
    let pathMatched = false;
    for (const route of this.routes) {
      const m = route.regex.exec(url.pathname);
      if (!m) continue;
      pathMatched = true;
      if (route.method !== method) continue;
      const params = decodeParams(route.keys, m);
      if (!params) return send(res, { status: 400, json: errorBody(badRequest("Malformed percent-encoding in the path"), route.form) });
      const ctx = makeCtx(req, res, method, url, params);
      try {
        return send(res, await route.handler(ctx));
      } catch (e) {
        if (e instanceof ApiError) return send(res, { status: e.status, json: errorBody(e, route.form) });
        console.error("[devserver] handler failed:", e);
        return send(res, { status: 500, json: errorBody(new ApiError(500, "INTERNAL", "Internal error"), route.form) });
      }
    }
    const err = pathMatched
      ? new ApiError(405, "METHOD_NOT_ALLOWED", `${method} is not allowed on ${url.pathname}`)
      : new ApiError(404, "NOT_FOUND", `No endpoint ${method} ${url.pathname}`);
    return send(res, { status: err.status, json: errorBody(err, "envelope") });
  }
}

function decodeParams(keys: string[], m: RegExpExecArray): Record<string, string> | null {
  const params: Record<string, string> = {};
  try {
    keys.forEach((k, i) => (params[k] = decodeURIComponent(m[i + 1])));
  } catch {
    return null;
  }
  return params;
}

function makeCtx(req: IncomingMessage, res: ServerResponse, method: string, url: URL, params: Record<string, string>): Ctx {
  let raw: Promise<Buffer> | null = null;
  const controller = new AbortController();
  res.on("close", () => controller.abort());
  // A body over the limit is read to its end and dropped, so that the client
  // receives the 413 instead of a broken connection.
  const readBody = (limit: number): Promise<Buffer> => {
    raw ??= new Promise<Buffer>((resolve, reject) => {
      const chunks: Buffer[] = [];
      let size = Number(req.headers["content-length"] ?? 0);
      let over = size > limit;
      if (!over) size = 0;
      req.on("data", (c: Buffer) => {
        if (over) return;
        size += c.length;
        over = size > limit;
        if (over) chunks.length = 0;
        else chunks.push(c);
      });
      req.on("end", () => (over ? reject(tooLarge(limit)) : resolve(Buffer.concat(chunks))));
      req.on("error", reject);
    });
    return raw;
  };
  const rawBody = (): Promise<Buffer> => readBody(kMaxBody);
  return {
    req,
    method,
    path: url.pathname,
    params,
    query: url.searchParams,
    baseUrl: `http://${req.headers.host ?? "127.0.0.1"}`,
    signal: controller.signal,
    rawBody,
    json: async () => {
      const buf = await readBody(kMaxJsonBody);
      if (buf.length === 0) return {};
      let v: unknown;
      try {
        v = JSON.parse(buf.toString("utf8"));
      } catch {
        throw badRequest("Body is not valid JSON");
      }
      if (!isRecord(v)) throw badRequest("Body must be a JSON object");
      return v;
    },
  };
}

function send(res: ServerResponse, reply: Reply): number {
  const status = reply.status ?? (reply.redirect ? 302 : 200);
  if (res.headersSent || res.destroyed) return status;
  const headers: Record<string, string> = { ...reply.headers };
  let body: Buffer | string = "";
  if (reply.redirect) headers.Location = reply.redirect;
  if (reply.bytes) {
    body = reply.bytes;
    headers["Content-Type"] = reply.contentType ?? "application/octet-stream";
  } else if (reply.text !== undefined) {
    body = reply.text;
    headers["Content-Type"] = reply.contentType ?? "text/plain; charset=utf-8";
  } else if (reply.json !== undefined) {
    body = JSON.stringify(reply.json);
    headers["Content-Type"] = "application/json";
  }
  if (reply.afterSent) res.once("finish", reply.afterSent);
  res.writeHead(status, headers);
  res.end(body);
  return status;
}
