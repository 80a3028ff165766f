// The client portal's session: made from the link token, kept in the tab's
// session storage, and reused while it has more than a minute to live.
import { tabStorage } from "../../platform/tabStorage.ts";

export interface PortalSession {
  portalToken: string;
  expiresAt: string;
  project: { name: string; description: string | null };
}

export const kReuseMarginMs = 60_000;

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

export function readPortalSession(v: unknown): PortalSession | null {
  if (!isObject(v) || typeof v.portalToken !== "string" || v.portalToken === "") return null;
  const project = isObject(v.project) ? v.project : {};
  return {
    portalToken: v.portalToken,
    expiresAt: typeof v.expiresAt === "string" ? v.expiresAt : "",
    project: { name: typeof project.name === "string" ? project.name : "", description: typeof project.description === "string" ? project.description : null },
  };
}

// The stored session when it may be used now: a token, and an expiry more
// than a minute away.
export function reusableSession(stored: unknown, now: number): PortalSession | null {
  const session = readPortalSession(stored);
  if (!session) return null;
  const expires = Date.parse(session.expiresAt);
  return Number.isFinite(expires) && expires - now > kReuseMarginMs ? session : null;
}

const storageKey = (linkToken: string) => `tovanix:portal:${linkToken}` as const;

export function loadStoredSession(linkToken: string): unknown {
  const text = tabStorage.get(storageKey(linkToken));
  if (text === null) return null;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return null;
  }
}

// A full or refused storage only costs a new session on the next visit.
export function storeSession(linkToken: string, session: PortalSession): void {
  try {
    tabStorage.set(storageKey(linkToken), JSON.stringify(session));
  } catch {
    // ignored
  }
}

export function dropStoredSession(linkToken: string): void {
  try {
    tabStorage.remove(storageKey(linkToken));
  } catch {
    // ignored
  }
}
