// A stand-in for the service's REST API: replies by "METHOD /path", every
// request recorded.
import { vi } from "vitest";

export interface RecordedRequest {
  method: string;
  url: string;
  path: string;
  headers: Record<string, string>;
  body: unknown;
}

export type Reply = { status: number; body?: unknown; text?: string } | "no-reply";

export interface FakeService {
  requests: RecordedRequest[];
  // A function may answer later (a request still under way).
  reply(route: string, r: Reply | ((req: RecordedRequest) => Reply | Promise<Reply>)): void;
}

export function fakeService(log: string[] = []): FakeService {
  const routes = new Map<string, Reply | ((req: RecordedRequest) => Reply | Promise<Reply>)>();
  const requests: RecordedRequest[] = [];
  vi.stubGlobal("fetch", async (input: string, init: RequestInit = {}) => {
    const url = new URL(input);
    const method = init.method ?? "GET";
    const headers = (init.headers ?? {}) as Record<string, string>;
    const body = typeof init.body === "string" ? (JSON.parse(init.body) as unknown) : undefined;
    const req: RecordedRequest = { method, url: input, path: url.pathname, headers, body };
    requests.push(req);
    log.push(`${method} ${url.pathname}`);
    const route = routes.get(`${method} ${url.pathname}`);
    const r = typeof route === "function" ? await route(req) : route;
    if (r === undefined) return new Response(JSON.stringify({ error: { code: "NOT_FOUND", message: "no route" } }), { status: 404 });
    if (r === "no-reply") throw new TypeError("Failed to fetch");
    const text = r.text ?? (r.body === undefined ? "" : JSON.stringify(r.body));
    return new Response(text, { status: r.status, headers: { "Content-Type": "application/json" } });
  });
  return { requests, reply: (route, r) => void routes.set(route, r) };
}
