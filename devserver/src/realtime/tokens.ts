// Realtime tokens: what a user may do on which channel, fixed when the token
// is issued (a project joined later needs a new token, as with Ably).
import { randomBytes } from "node:crypto";

export type Operation = "publish" | "subscribe" | "presence";

export type Capability = Record<string, Operation[]>;

export interface RealtimeToken {
  token: string;
  clientId: string;
  capability: Capability;
  issued: number;
  expires: number;
}

export const kTokenTtlMs = 60 * 60 * 1000;

export function projectChannel(projectId: string): string {
  return `tovanix:project:${projectId}`;
}

export function userChannel(userId: string): string {
  return `tovanix:user:${userId}`;
}

// The user channel is read-only: only the service publishes on it.
export function capabilityFor(userId: string, projectIds: readonly string[]): Capability {
  const cap: Capability = { [userChannel(userId)]: ["subscribe"] };
  for (const id of projectIds) cap[projectChannel(id)] = ["publish", "subscribe", "presence"];
  return cap;
}

export function allows(cap: Capability, channel: string, op: Operation): boolean {
  return cap[channel]?.includes(op) ?? false;
}

export class TokenRegistry {
  private readonly tokens = new Map<string, RealtimeToken>();

  constructor(
    private readonly now: () => number,
    private readonly ttlMs = kTokenTtlMs,
  ) {}

  issue(clientId: string, capability: Capability, ttlMs = this.ttlMs): RealtimeToken {
    const issued = this.now();
    const t: RealtimeToken = {
      token: `rt_${randomBytes(18).toString("base64url")}`,
      clientId,
      capability,
      issued,
      expires: issued + ttlMs,
    };
    this.tokens.set(t.token, t);
    this.prune();
    return t;
  }

  lookup(token: string): RealtimeToken | "unknown" | "expired" {
    const t = this.tokens.get(token);
    if (!t) return "unknown";
    if (t.expires <= this.now()) return "expired";
    return t;
  }

  revokeClient(clientId: string): void {
    for (const [k, t] of this.tokens) if (t.clientId === clientId) this.tokens.delete(k);
  }

  private prune(): void {
    const now = this.now();
    for (const [k, t] of this.tokens) if (t.expires <= now) this.tokens.delete(k);
  }
}
