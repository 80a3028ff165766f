// The claim page's decisions: where signing in leads, which workspaces are
// offered, and what each failure shows.
import { failedStatusText, NetworkApiError, networkErrorMessage } from "../../agents/networkRequest.ts";

export const kClaimInvalid = "This claim link is invalid, has expired (links last 30 days) or was already used. The agent can create a fresh one.";
export const kAlreadyClaimed = "This agent has already been claimed.";
export const kMyAgentsPath = "/app#settings/agents";
export const kQuotaFallback = "This workspace has reached its agent limit.";
export const kClaimFailed = "Could not claim this agent. Please try again.";
export const kLoadFailed = "Could not load this claim link.";

export const claimPath = (token: string): string => `/claim/${token}`;

export function claimSignInPath(token: string, mode?: "signin" | "register"): string {
  return `/login?${mode ? `mode=${mode}&` : ""}redirect=${encodeURIComponent(claimPath(token))}`;
}

export interface OrgChoice {
  id: string;
  name: string;
}

// Personal by its flag; without one, by the personal workspace's slug and name.
export function isPersonalOrg(org: { isPersonal?: unknown; slug?: unknown; name?: unknown }): boolean {
  if (typeof org.isPersonal === "boolean") return org.isPersonal;
  return typeof org.slug === "string" && org.slug.startsWith("u-") && typeof org.name === "string" && org.name.endsWith("'s workspace");
}

// The organizations an agent may be added to besides the personal workspace.
export function claimTargets(orgs: readonly unknown[]): OrgChoice[] {
  const out: OrgChoice[] = [];
  for (const o of orgs) {
    if (typeof o !== "object" || o === null) continue;
    const org = o as Record<string, unknown>;
    if (typeof org.id !== "string" || (org.role !== "owner" && org.role !== "admin") || isPersonalOrg(org)) continue;
    out.push({ id: org.id, name: typeof org.name === "string" ? org.name : org.id });
  }
  return out;
}

export type LoadFailure = { kind: "invalid" } | { kind: "error"; message: string };

export function loadFailure(error: unknown): LoadFailure {
  if (error instanceof NetworkApiError && error.status === 404) return { kind: "invalid" };
  return { kind: "error", message: networkErrorMessage(error, kLoadFailed) };
}

export type ClaimFailure = { kind: "signin" } | { kind: "invalid"; alreadyClaimed: boolean } | { kind: "quota"; message: string } | { kind: "error"; message: string };

export function claimFailure(error: unknown): ClaimFailure {
  if (error instanceof NetworkApiError) {
    if (error.status === 401) return { kind: "signin" };
    if (error.status === 404 || error.code === "CLAIM_INVALID") return { kind: "invalid", alreadyClaimed: false };
    if (error.status === 409) return { kind: "invalid", alreadyClaimed: true };
    if (error.code === "QUOTA_EXCEEDED") return { kind: "quota", message: error.message && error.message !== failedStatusText(error.status) ? error.message : kQuotaFallback };
  }
  return { kind: "error", message: networkErrorMessage(error, kClaimFailed) };
}
