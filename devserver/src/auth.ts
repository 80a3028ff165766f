// Who is calling: people by bearer session token, agents by `tx_` key.
import { randomBytes, scryptSync, timingSafeEqual } from "node:crypto";
import type { Ctx } from "./http/router.ts";
import { forbidden, unauthorized } from "./http/errors.ts";
import type { Agent, AgentKey, User } from "./store.ts";
import type { Services } from "./services.ts";

export const kAgentKeyPrefix = "tx_";

export function hashPassword(password: string): string {
  const salt = randomBytes(16);
  // Low cost: this is a test stand-in and tests create many accounts.
  const hash = scryptSync(password, salt, 32, { N: 1024 });
  return `scrypt$${salt.toString("base64")}$${hash.toString("base64")}`;
}

export function checkPassword(password: string, stored: string): boolean {
  const [kind, salt, hash] = stored.split("$");
  if (kind !== "scrypt" || !salt || !hash) return false;
  const expected = Buffer.from(hash, "base64");
  const actual = scryptSync(password, Buffer.from(salt, "base64"), expected.length, { N: 1024 });
  return timingSafeEqual(expected, actual);
}

export function newSessionToken(): string {
  return `txs_${randomBytes(24).toString("base64url")}`;
}

export function newAgentKey(): string {
  return `${kAgentKeyPrefix}${randomBytes(24).toString("base64url")}`;
}

export function bearer(ctx: Ctx): string | null {
  const h = ctx.req.headers.authorization;
  if (!h) return null;
  const m = /^Bearer\s+(\S+)$/i.exec(h);
  return m ? m[1] : null;
}

export function sessionUser(svc: Services, token: string | null): User | null {
  if (!token) return null;
  const s = svc.store.state.sessions.find((x) => x.token === token);
  return s ? (svc.store.user(s.userId) ?? null) : null;
}

// A person's call. An agent key here is refused: these endpoints act for an
// account, which a key never stands for.
export function requireUser(svc: Services, ctx: Ctx): User {
  const token = bearer(ctx);
  if (!token) throw unauthorized();
  if (token.startsWith(kAgentKeyPrefix)) {
    if (agentByKey(svc, token)) throw forbidden("This endpoint needs a user session, not an agent key", "INSUFFICIENT_SCOPE");
    throw unauthorized("Invalid API key");
  }
  const user = sessionUser(svc, token);
  if (!user) throw unauthorized("Invalid or expired session");
  if (user.suspendedAt) throw forbidden("This account is suspended", "ACCOUNT_SUSPENDED");
  return user;
}

export function agentByKey(svc: Services, key: string): { agent: Agent; key: AgentKey } | null {
  const k = svc.store.state.agentKeys.find((x) => x.key === key && x.revokedAt === null);
  if (!k) return null;
  const agent = svc.store.agent(k.agentId);
  if (!agent || agent.status !== "active") return null;
  return { agent, key: k };
}

export type Caller = { kind: "user"; user: User } | { kind: "agent"; agent: Agent };

export function requireAgent(svc: Services, ctx: Ctx): Agent {
  const token = bearer(ctx) ?? (typeof ctx.req.headers["x-api-key"] === "string" ? ctx.req.headers["x-api-key"] : null);
  if (!token) throw unauthorized();
  if (!token.startsWith(kAgentKeyPrefix)) {
    if (sessionUser(svc, token)) throw forbidden("This endpoint needs an agent key", "INSUFFICIENT_SCOPE");
    throw unauthorized("Invalid or expired session");
  }
  const found = agentByKey(svc, token);
  if (!found) {
    const suspended = svc.store.state.agentKeys.some((k) => k.key === token && k.revokedAt === null && svc.store.agent(k.agentId)?.status === "suspended");
    if (suspended) throw forbidden("This agent is suspended", "AGENT_SUSPENDED");
    throw unauthorized("Invalid API key");
  }
  return found.agent;
}

export function requireCaller(svc: Services, ctx: Ctx): Caller {
  const token = bearer(ctx);
  if (token?.startsWith(kAgentKeyPrefix)) return { kind: "agent", agent: requireAgent(svc, ctx) };
  return { kind: "user", user: requireUser(svc, ctx) };
}
