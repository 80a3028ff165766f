// The one request helper of the client: base URL and session token read at
// call time, bearer authorization, JSON bodies without absent fields, and a
// time limit on every request, so that a request that hangs without failing
// ends as one that got no reply. No retry or token refresh of its own.
import { settingsStore } from "../platform/settingsStore.ts";

// The time a request may take, its reply's body included.
export const kRequestTimeLimitMs = 60_000;
// Files and exports, whose bodies may be large.
export const kDownloadTimeLimitMs = 10 * 60_000;

export type QueryValue = string | number | boolean | undefined | null;

export interface RequestOptions {
  method?: "GET" | "POST" | "PUT" | "PATCH" | "DELETE";
  query?: Record<string, QueryValue>;
  body?: object;
  // "session": the signed-in user's token (the call is not sent without one);
  // "none": no Authorization header; a string: that bearer token.
  auth?: "session" | "none" | { bearer: string };
  // Overrides the settings' base URL (the caller read it already).
  baseUrl?: string;
  // kRequestTimeLimitMs unless the caller knows better.
  timeLimitMs?: number;
}

// A call made while no one is signed in is not sent.
export class NotSignedInError extends Error {
  constructor() {
    super("Not signed in.");
    this.name = "NotSignedInError";
  }
}

// A request given up at its time limit. A TypeError, as fetch's own failure
// without a reply is, so that callers treat both alike.
export class RequestTimedOutError extends TypeError {
  constructor(limitMs: number) {
    super(`No reply within ${Math.round(limitMs / 1000)} s.`);
    this.name = "RequestTimedOutError";
  }
}

export function buildUrl(baseUrl: string, path: string, query?: Record<string, QueryValue>): string {
  let url = baseUrl + path;
  if (query) {
    const parts: string[] = [];
    for (const [k, v] of Object.entries(query)) {
      if (v === undefined || v === null) continue;
      parts.push(`${encodeURIComponent(k)}=${encodeURIComponent(String(v))}`);
    }
    if (parts.length > 0) url += (url.includes("?") ? "&" : "?") + parts.join("&");
  }
  return url;
}

// Fields whose value is absent (undefined) are left out; JSON.stringify does so.
export function jsonBody(body: object): string {
  return JSON.stringify(body);
}

export function currentBaseUrl(): string {
  return settingsStore.getState().settings.apiBaseUrl;
}

// The session layer owns the token; it hands this layer a way to read it.
let sessionToken: () => string | null = () => null;

export function setSessionTokenSource(source: () => string | null): void {
  sessionToken = source;
}

export function currentToken(): string | null {
  return sessionToken();
}

export async function apiFetch(path: string, opts: RequestOptions = {}): Promise<Response> {
  const baseUrl = opts.baseUrl ?? currentBaseUrl();
  const headers: Record<string, string> = {};
  const auth = opts.auth ?? "session";
  if (auth === "session") {
    const token = currentToken();
    if (!token || !baseUrl) throw new NotSignedInError();
    headers.Authorization = `Bearer ${token}`;
  } else if (auth !== "none") {
    headers.Authorization = `Bearer ${auth.bearer}`;
  }
  if (!baseUrl) throw new NotSignedInError();
  const init: RequestInit = { method: opts.method ?? "GET", headers };
  if (opts.body !== undefined) {
    headers["Content-Type"] = "application/json";
    init.body = jsonBody(opts.body);
  }
  return fetchWithTimeLimit(buildUrl(baseUrl, path, opts.query), init, opts.timeLimitMs ?? kRequestTimeLimitMs);
}

// The limit runs on while the caller reads the body: aborting then ends the
// read; aborting a finished exchange does nothing. The reply is not awaited
// past the limit even from a fetch that ignores its signal.
function fetchWithTimeLimit(url: string, init: RequestInit, limitMs: number): Promise<Response> {
  const controller = new AbortController();
  const timedOut = new Promise<never>((_resolve, reject) => {
    controller.signal.addEventListener("abort", () => reject(controller.signal.reason as Error), { once: true });
  });
  // Only the race below reports it.
  timedOut.catch(() => undefined);
  const timer = setTimeout(() => controller.abort(new RequestTimedOutError(limitMs)), limitMs);
  const sent = fetch(url, { ...init, signal: controller.signal });
  sent.catch(() => clearTimeout(timer));
  return Promise.race([sent, timedOut]);
}

// The body as JSON, or null when it is empty or not JSON.
export async function readJson(res: Response): Promise<unknown> {
  try {
    const text = await res.text();
    return text ? (JSON.parse(text) as unknown) : null;
  } catch {
    return null;
  }
}
