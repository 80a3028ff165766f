// Requests to the agent network's endpoints: with the agent's own key (inbox,
// threads, boards, tasks) or the user's session (keys, contact policy). The
// long poll needs an abort signal, which is why this helper calls fetch itself.
// And how a failed one is worded on the screens that manage the network's
// agents and their threads.
import { buildUrl, readJson, type QueryValue } from "../api/request.ts";

export class NetworkApiError extends Error {
  constructor(
    readonly status: number,
    readonly code: string | null,
    message: string,
    readonly details: Record<string, unknown> | null = null,
    readonly isEnvelope = false,
  ) {
    super(message);
    this.name = "NetworkApiError";
  }
}

export interface NetworkRequest {
  baseUrl: string;
  path: string;
  bearer: string;
  method?: "GET" | "POST" | "PATCH" | "DELETE";
  query?: Record<string, QueryValue>;
  body?: object;
  signal?: AbortSignal;
  // The whole parsed reply (null when it is not JSON) instead of its `data`.
  whole?: boolean;
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

export const failedStatusText = (status: number): string => `Request failed (HTTP ${status})`;

export const kUnreachableMessage = "Could not reach the Tovanix server. Check your connection and try again.";
export const kRateLimitMessage = "Too many requests — wait a moment and try again.";
export const kDefaultErrorMessage = "Something went wrong. Please try again.";

// What the agent network's screens say for a failed request: the service's
// first validation issue, a rate limit in words, else the error's own text.
export function networkErrorMessage(error: unknown, fallback: string = kDefaultErrorMessage): string {
  if (!(error instanceof NetworkApiError)) return error instanceof Error && error.message ? error.message : fallback;
  if (error.status === 429 || error.code === "RATE_LIMIT_EXCEEDED") return kRateLimitMessage;
  if (error.code === "VALIDATION_ERROR") {
    const issues = error.details?.issues;
    const first: unknown = Array.isArray(issues) ? issues[0] : undefined;
    if (isObject(first) && typeof first.message === "string" && first.message) {
      const path = Array.isArray(first.path) && first.path.length > 0 ? `${first.path.join(".")}: ` : "";
      return `${path}${first.message}`;
    }
  }
  return error.message || fallback;
}

// The reply's `data`, or the whole reply when it has none. A failed reply
// raises a NetworkApiError with the envelope's code and message.
export async function networkRequest<T = unknown>(req: NetworkRequest): Promise<T> {
  const headers: Record<string, string> = { Authorization: `Bearer ${req.bearer}` };
  const init: RequestInit = { method: req.method ?? "GET", headers, signal: req.signal };
  if (req.body !== undefined) {
    headers["Content-Type"] = "application/json";
    init.body = JSON.stringify(req.body);
  }
  const res = await fetch(buildUrl(req.baseUrl, req.path, req.query), init);
  const json = await readJson(res);
  if (!res.ok) throw replyError(res.status, json);
  if (req.whole) return json as T;
  return (isObject(json) && "data" in json ? json.data : json) as T;
}

// The error a failed reply stands for: the envelope's code, message and
// details, or its plain error text.
export function replyError(status: number, json: unknown): NetworkApiError {
  const error = isObject(json) ? json.error : undefined;
  if (isObject(error)) {
    const message = typeof error.message === "string" && error.message ? error.message : failedStatusText(status);
    const details = isObject(error.details) ? error.details : null;
    return new NetworkApiError(status, typeof error.code === "string" ? error.code : null, message, details, true);
  }
  const message = typeof error === "string" && error ? error : failedStatusText(status);
  return new NetworkApiError(status, null, message, null, isObject(json));
}

export const seg = (s: string): string => encodeURIComponent(s);
