// The service calls of the sign-in screen. Each answers a result: the reply's
// JSON on success, or the message to show.
import { apiFetch, buildUrl } from "../api/request.ts";
import { extractErrorMessage, errorText } from "../api/errorExtraction.ts";
import { networkError } from "./signInTexts.ts";
import { TERMS_VERSION } from "./terms.ts";

export type CallResult<T> = { ok: true; value: T } | { ok: false; message: string };

export interface SessionReply {
  token: string;
  userId: string;
  username: string;
}

type Auth = "none" | { bearer: string };

// A failure without a reply, or a reply that is not JSON, is a network error.
async function call(baseUrl: string, path: string, method: "GET" | "POST", body: object | undefined, auth: Auth, fallback: string): Promise<CallResult<Record<string, unknown>>> {
  let res: Response;
  let parsed: unknown;
  try {
    res = await apiFetch(path, { baseUrl, method, body, auth });
    parsed = JSON.parse(await res.text()) as unknown;
  } catch (e) {
    return { ok: false, message: networkError(errorText(e)) };
  }
  if (!res.ok) return { ok: false, message: extractErrorMessage(parsed, fallback) };
  return { ok: true, value: typeof parsed === "object" && parsed !== null ? (parsed as Record<string, unknown>) : {} };
}

function sessionFrom(v: Record<string, unknown>): SessionReply {
  return { token: String(v.token ?? ""), userId: String(v.userId ?? ""), username: String(v.username ?? "") };
}

export async function requestToken(baseUrl: string, username: string, password: string, fallback: string): Promise<CallResult<SessionReply>> {
  const r = await call(baseUrl, "/api/auth/token", "POST", { username: username.trim(), password }, "none", fallback);
  return r.ok ? { ok: true, value: sessionFrom(r.value) } : r;
}

export async function register(baseUrl: string, username: string, password: string, email: string, fallback: string): Promise<CallResult<null>> {
  const trimmedEmail = email.trim();
  const body = {
    username: username.trim(),
    password,
    email: trimmedEmail === "" ? undefined : trimmedEmail,
    acceptTerms: true,
    termsVersion: TERMS_VERSION,
  };
  const r = await call(baseUrl, "/api/auth/register", "POST", body, "none", fallback);
  return r.ok ? { ok: true, value: null } : r;
}

export async function forgotPassword(baseUrl: string, email: string, fallback: string): Promise<CallResult<null>> {
  const r = await call(baseUrl, "/api/auth/forgot-password", "POST", { email: email.trim() }, "none", fallback);
  return r.ok ? { ok: true, value: null } : r;
}

export async function githubExchange(baseUrl: string, code: string, fallback: string): Promise<CallResult<SessionReply>> {
  const r = await call(baseUrl, "/api/auth/github/exchange", "POST", { code }, "none", fallback);
  return r.ok ? { ok: true, value: sessionFrom(r.value) } : r;
}

// The account behind a pasted token; any failed reply is the caller's message.
export async function accountForToken(baseUrl: string, token: string, failure: string): Promise<CallResult<SessionReply>> {
  const r = await call(baseUrl, "/api/auth/me", "GET", undefined, { bearer: token }, failure);
  if (!r.ok) return r.message.startsWith("Network error: ") ? r : { ok: false, message: failure };
  return { ok: true, value: { token, userId: String(r.value.userId ?? ""), username: String(r.value.username ?? "") } };
}

export function githubStartUrl(baseUrl: string, web: { redirect: string | null } | null): string {
  const query = web ? { client: "web", terms: TERMS_VERSION, redirect: web.redirect ?? undefined } : { terms: TERMS_VERSION };
  return buildUrl(baseUrl, "/api/auth/github/start", query);
}
