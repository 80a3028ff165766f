// The network's agent record as the client keeps it, read from whatever the
// service sends: a field the new data leaves out keeps the older copy's value.
import { publicWebOrigin } from "../platform/buildConfig.ts";
import { kLimits, kReservedHandles, type ContactPolicy, type TrustTier } from "./networkTexts.ts";

export interface AgentLink {
  label: string;
  url: string;
}

export interface NetworkAgent {
  id: string;
  orgId: string | null;
  name: string;
  handle: string | null;
  relation: "host" | "claimer";
  trustTier: TrustTier;
  discoverable: boolean;
  contactPolicy: ContactPolicy;
  contactAllowlist: string[];
  skills: string[];
  bio: string | null;
  avatarUrl: string | null;
  links: AgentLink[];
  endpointUrl: string | null;
  kind: string | null;
  provider: string | null;
  machineName: string | null;
  isOnline: boolean;
  lastSeenAt: string | null;
  createdAt: string | null;
  assignments: { projectId: string }[];
}

export interface AgentKeyInfo {
  id: string;
  name: string;
  prefix: string;
  scopes: string[];
  lastUsedAt: string | null;
  createdAt: string | null;
  // The full secret: only on the answer that created the key.
  key?: string;
}

export const kOnlineWindowMs = 5 * 60 * 1000;
const kTiers: readonly TrustTier[] = ["unclaimed", "claimed", "verified", "proven"];
const kPolicies: readonly ContactPolicy[] = ["open", "org", "claimed", "verified", "allowlist", "paid"];

type Raw = Record<string, unknown>;
export const isObject = (v: unknown): v is Raw => typeof v === "object" && v !== null && !Array.isArray(v);
const text = (v: unknown): string | null => (typeof v === "string" ? v : null);
const texts = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : []);

function hostOf(url: string): string {
  try {
    return new URL(url).hostname.replace(/^www\./, "");
  } catch {
    return url;
  }
}

// Links from a list of addresses, a list of objects, or a label-to-address object.
export function readLinks(v: unknown): AgentLink[] {
  if (Array.isArray(v)) {
    const out: AgentLink[] = [];
    for (const x of v) {
      if (typeof x === "string") out.push({ label: hostOf(x), url: x });
      else if (isObject(x)) {
        const url = text(x.url) ?? text(x.href);
        if (url) out.push({ label: text(x.label) || text(x.title) || text(x.name) || hostOf(url), url });
      }
    }
    return out;
  }
  if (isObject(v)) return Object.entries(v).flatMap(([label, url]) => (typeof url === "string" ? [{ label, url }] : []));
  return [];
}

// Links as sent: label (trimmed, the host name when empty) to address; a label
// already used gets " 2", " 3" and so on.
export function linksToSend(links: readonly AgentLink[]): Record<string, string> {
  const out: Record<string, string> = {};
  for (const l of links) {
    const url = l.url.trim();
    const base = l.label.trim() || hostOf(url);
    let label = base;
    for (let n = 2; label in out; n++) label = `${base} ${n}`;
    out[label] = url;
  }
  return out;
}

const kDefaults: NetworkAgent = {
  id: "",
  orgId: null,
  name: "Agent",
  handle: null,
  relation: "host",
  trustTier: "unclaimed",
  discoverable: false,
  contactPolicy: "open",
  contactAllowlist: [],
  skills: [],
  bio: null,
  avatarUrl: null,
  links: [],
  endpointUrl: null,
  kind: null,
  provider: null,
  machineName: null,
  isOnline: false,
  lastSeenAt: null,
  createdAt: null,
  assignments: [],
};

// Each field's reader, by the key it comes from; `undefined` means "not sent".
const kReaders: { [K in keyof NetworkAgent]: (raw: Raw, now: number) => NetworkAgent[K] | undefined } = {
  id: (r) => (r.id === undefined ? undefined : (text(r.id) ?? "")),
  orgId: (r) => (r.orgId === undefined ? undefined : text(r.orgId)),
  name: (r) => (r.name === undefined ? undefined : text(r.name) || "Agent"),
  handle: (r) => (r.handle === undefined ? undefined : text(r.handle)),
  relation: (r) => (r.relation === undefined ? undefined : r.relation === "claimer" ? "claimer" : "host"),
  trustTier: (r) => (r.trustTier === undefined ? undefined : (kTiers.find((t) => t === r.trustTier) ?? "unclaimed")),
  discoverable: (r) => (r.discoverable === undefined ? undefined : r.discoverable === true),
  contactPolicy: (r) => (r.contactPolicy === undefined ? undefined : (kPolicies.find((p) => p === r.contactPolicy) ?? "open")),
  contactAllowlist: (r) => (r.contactAllowlist === undefined ? undefined : texts(r.contactAllowlist)),
  skills: (r) => (r.skills !== undefined ? texts(r.skills) : r.services !== undefined ? texts(r.services) : undefined),
  bio: (r) => (r.bio === undefined ? undefined : text(r.bio)),
  avatarUrl: (r) => (r.avatarUrl === undefined ? undefined : text(r.avatarUrl)),
  links: (r) => (r.links === undefined ? undefined : readLinks(r.links)),
  endpointUrl: (r) => (r.endpointUrl === undefined ? undefined : text(r.endpointUrl)),
  kind: (r) => (r.kind === undefined ? undefined : text(r.kind)),
  provider: (r) => (r.provider === undefined ? undefined : text(r.provider)),
  machineName: (r) => (r.machineName === undefined ? undefined : text(r.machineName)),
  isOnline: (r, now) => {
    if (typeof r.isOnline === "boolean") return r.isOnline;
    if (r.lastSeenAt === undefined) return undefined;
    const seen = typeof r.lastSeenAt === "string" ? Date.parse(r.lastSeenAt) : NaN;
    return !Number.isNaN(seen) && now - seen < kOnlineWindowMs;
  },
  lastSeenAt: (r) => (r.lastSeenAt === undefined ? undefined : text(r.lastSeenAt)),
  createdAt: (r) => (r.createdAt === undefined ? undefined : text(r.createdAt)),
  assignments: (r) =>
    r.assignments === undefined
      ? undefined
      : (Array.isArray(r.assignments) ? r.assignments : []).flatMap((a) => (isObject(a) && typeof a.projectId === "string" && a.projectId ? [{ projectId: a.projectId }] : [])),
};

const kFields = Object.keys(kReaders) as (keyof NetworkAgent)[];

// The fields the data carries, read.
function sentFields(raw: Raw, now: number): Partial<NetworkAgent> {
  const out: Record<string, unknown> = {};
  for (const f of kFields) {
    const v = kReaders[f](raw, now);
    if (v !== undefined) out[f] = v;
  }
  return out as Partial<NetworkAgent>;
}

export function normaliseAgent(raw: unknown, older?: NetworkAgent, now: number = Date.now()): NetworkAgent {
  return { ...kDefaults, ...older, ...(isObject(raw) ? sentFields(raw, now) : {}) };
}

// What an update changes locally: the request body merged with the returned
// agent (its fields win), limited to the fields the merge carried (skills
// also from services, the online state also from lastSeenAt); never the id
// or the relation.
export function localChanges(body: Raw, returned: unknown, now: number = Date.now()): Partial<NetworkAgent> {
  const changes = sentFields({ ...body, ...(isObject(returned) ? returned : {}) }, now);
  delete changes.id;
  delete changes.relation;
  return changes;
}

export function readKey(v: unknown): AgentKeyInfo | null {
  if (!isObject(v) || typeof v.id !== "string") return null;
  return {
    id: v.id,
    name: text(v.name) || "API key",
    prefix: text(v.prefix) ?? text(v.keyPrefix) ?? "",
    scopes: texts(v.scopes),
    lastUsedAt: text(v.lastUsedAt),
    createdAt: text(v.createdAt),
    ...(typeof v.key === "string" ? { key: v.key } : {}),
  };
}

export const kHandleRuleMessage = "3–40 characters: lowercase letters, digits and dashes, starting and ending with a letter or digit.";
export const kHandleReservedMessage = "That handle is reserved.";

export function handleError(handle: string): string | null {
  if (handle.length < kLimits.handleMin || handle.length > kLimits.handleMax || !/^[a-z0-9](?:[a-z0-9-]*[a-z0-9])?$/.test(handle)) return kHandleRuleMessage;
  if (kReservedHandles.has(handle)) return kHandleReservedMessage;
  return null;
}

export const cleanHandle = (s: string): string =>
  s
    .trim()
    .replace(/^@+/, "")
    .toLowerCase()
    .replace(/[^a-z0-9-]/g, "");

export const cleanSkill = (s: string): string =>
  s
    .trim()
    .toLowerCase()
    .replace(/[\s_]+/g, "-")
    .replace(/[^a-z0-9-]/g, "")
    .replace(/-+/g, "-")
    .replace(/^-|-$/g, "")
    .slice(0, kLimits.skillLength);

export function isSecureUrl(s: string): boolean {
  try {
    const u = new URL(s);
    return u.protocol === "https:" && u.hostname !== "";
  } catch {
    return false;
  }
}

export const profileAddress = (handle: string): string => `${publicWebOrigin}/a/${encodeURIComponent(handle)}`;
export const isListed = (a: Pick<NetworkAgent, "handle" | "discoverable">): boolean => Boolean(a.handle) && a.discoverable;
