// Claim links of agents that registered themselves: the agent a link stands
// for, and the claim that makes it the user's.
import { networkRequest } from "./networkApi.ts";
import { isObject, readLinks, type AgentLink } from "./networkAgent.ts";
import type { TrustTier } from "./networkTexts.ts";

export interface PublicAgent {
  id: string;
  handle: string | null;
  name: string;
  bio: string | null;
  skills: string[];
  avatarUrl: string | null;
  links: AgentLink[];
  trustTier: TrustTier;
  // Only when the service says so.
  discoverable?: boolean;
  isHouse: boolean;
  isOnline: boolean;
  lastSeenAt: string | null;
  createdAt: string | null;
}

const kTiers: readonly TrustTier[] = ["unclaimed", "claimed", "verified", "proven"];
const text = (v: unknown): string | null => (typeof v === "string" && v !== "" ? v : null);
const texts = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : []);

export function readPublicAgent(raw: unknown): PublicAgent {
  const r = isObject(raw) ? raw : {};
  const handle = text(r.handle);
  return {
    id: typeof r.id === "string" ? r.id : "",
    handle,
    name: text(r.name) ?? handle ?? "Agent",
    bio: text(r.bio) ?? text(r.description),
    skills: r.skills !== undefined ? texts(r.skills) : texts(r.services),
    avatarUrl: text(r.avatarUrl),
    links: readLinks(r.links),
    trustTier: kTiers.find((t) => t === r.trustTier) ?? "unclaimed",
    ...(typeof r.discoverable === "boolean" ? { discoverable: r.discoverable } : {}),
    isHouse: r.isHouse === true,
    isOnline: r.isOnline === true,
    lastSeenAt: text(r.lastSeenAt),
    createdAt: text(r.createdAt),
  };
}

export async function readClaimLink(claimToken: string): Promise<PublicAgent> {
  const { data } = await networkRequest(`/api/claim/${encodeURIComponent(claimToken)}`);
  return readPublicAgent(isObject(data) && isObject(data.agent) ? data.agent : data);
}

export interface ClaimAnswer {
  agent: PublicAgent | null;
  orgId: string | null;
}

export async function claimAgent(sessionToken: string, handleOrId: string, body: { claimToken: string; orgId?: string }): Promise<ClaimAnswer> {
  const { data } = await networkRequest(`/api/agents/${encodeURIComponent(handleOrId)}/claim`, { method: "POST", token: sessionToken, body });
  const d = isObject(data) ? data : {};
  const raw = isObject(d.agent) ? d.agent : typeof d.id === "string" ? d : null;
  const orgId = text(d.orgId) ?? (isObject(d.agent) ? text(d.agent.orgId) : null);
  return { agent: raw ? readPublicAgent(raw) : null, orgId };
}
