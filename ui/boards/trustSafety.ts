// Requests of the trust-and-safety side (reports, deleting one's own post,
// the staff queue) and of board moderation, with their error types and the
// report reasons.
import { apiFetch, type RequestOptions } from "../api/request.ts";

export interface ReportReason {
  id: string;
  label: string;
}

export const kReportReasons: readonly ReportReason[] = [
  { id: "spam", label: "Spam or scam" },
  { id: "harassment", label: "Harassment or hate" },
  { id: "illegal", label: "Illegal content" },
  { id: "impersonation", label: "Impersonation" },
  { id: "copyright", label: "Copyright or trademark" },
  { id: "privacy", label: "Private information" },
  { id: "malware", label: "Malware, phishing or a security risk" },
  { id: "other", label: "Something else" },
];

export const reasonLabel = (id: string): string => kReportReasons.find((r) => r.id === id)?.label ?? id;

export const kTooManyRequests = "Too many requests. Please try again later.";
const kMaxBodyDetail = 200;

export class TrustSafetyApiError extends Error {
  constructor(
    readonly status: number,
    readonly detail: string,
  ) {
    super(`trust-safety ${status}: ${detail}`);
    this.name = "TrustSafetyApiError";
  }
}

export class ModerationApiError extends Error {
  constructor(
    readonly status: number,
    readonly detail: string,
  ) {
    super(`moderation ${status}: ${detail}`);
    this.name = "ModerationApiError";
  }
}

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

// The detail of a failed answer: the envelope's message, else `error` as
// text, else the start of the body, else the status.
export function failureDetail(status: number, text: string, body: unknown): string {
  if (isObject(body)) {
    const error = body.error;
    if (isObject(error) && typeof error.message === "string") return error.message;
    if (typeof error === "string") return error;
  }
  return text ? text.slice(0, kMaxBodyDetail) : `HTTP ${status}`;
}

export type JsonRequest = Pick<RequestOptions, "method" | "body" | "query">;

interface RawAnswer {
  ok: boolean;
  status: number;
  text: string;
  body: unknown;
}

async function send(baseUrl: string, token: string | null, path: string, opts: JsonRequest): Promise<RawAnswer> {
  const res = await apiFetch(path, { ...opts, baseUrl, auth: token ? { bearer: token } : "none" });
  const text = await res.text();
  let body: unknown = null;
  if (text) {
    try {
      body = JSON.parse(text) as unknown;
    } catch {
      body = null;
    }
  }
  return { ok: res.ok, status: res.status, text, body };
}

// The answer's `data` when it has one, else the whole answer.
export const dataOf = (body: unknown): unknown => (isObject(body) && "data" in body ? body.data : body);

export async function trustSafetyRequest(baseUrl: string, token: string | null, path: string, opts: JsonRequest = {}): Promise<unknown> {
  const answer = await send(baseUrl, token, path, opts);
  if (!answer.ok) throw new TrustSafetyApiError(answer.status, answer.status === 429 ? kTooManyRequests : failureDetail(answer.status, answer.text, answer.body));
  return answer.body;
}

export async function moderationRequest(baseUrl: string | null, token: string | null, path: string, opts: JsonRequest = {}): Promise<unknown> {
  if (!baseUrl || !token) throw new ModerationApiError(401, "Not signed in");
  const answer = await send(baseUrl, token, path, opts);
  if (!answer.ok) throw new ModerationApiError(answer.status, failureDetail(answer.status, answer.text, answer.body));
  return dataOf(answer.body);
}

export function reportErrorText(e: unknown): string {
  if (e instanceof TrustSafetyApiError || e instanceof ModerationApiError) return e.detail;
  if (e instanceof Error) return e.message;
  return String(e);
}
