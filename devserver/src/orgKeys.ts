// An organization's API keys (`txk_…`), with which scripts and outside agents
// act in its projects: how a key is kept (only its hash), whether it is still
// live, and the caller a request with one in X-API-Key stands for. Shared by
// the key management routes and the message routes, so neither imports the
// other.
import { createHash } from "node:crypto";
import { forbidden, notFound, unauthorized } from "./http/errors.ts";
import type { Services } from "./services.ts";
import type { OrgApiKey, Project, Store } from "./store.ts";

export const kOrgKeyPrefix = "txk_";

export const hashKey = (key: string): string => createHash("sha256").update(key).digest("hex");

export function keyStatus(k: OrgApiKey, now: number): "active" | "expired" | "revoked" {
  if (k.revokedAt !== null) return "revoked";
  if (k.expiresAt !== null && Date.parse(k.expiresAt) <= now) return "expired";
  return "active";
}

// The caller of a request that carries an organization key in X-API-Key, or
// null when it carries none. A key that is unknown, revoked or expired, or
// lacks the scope, is refused.
export function orgKeyCaller(svc: Services, headers: Record<string, string | string[] | undefined>, scope: string): OrgApiKey | null {
  const raw = headers["x-api-key"];
  const key = typeof raw === "string" ? raw.trim() : "";
  if (!key.startsWith(kOrgKeyPrefix)) return null;
  const hash = hashKey(key);
  const found = svc.store.state.orgApiKeys.find((k) => k.keyHash === hash);
  if (!found || keyStatus(found, svc.now()) !== "active") throw unauthorized("Invalid API key");
  if (!found.scopes.includes(scope)) throw forbidden(`This API key lacks the ${scope} scope`, "INSUFFICIENT_SCOPE");
  found.lastUsedAt = svc.store.iso();
  svc.store.changed();
  return found;
}

// A project of the key's organization (a workspace, or one published as a board).
export function orgKeyProject(store: Store, key: OrgApiKey, projectId: string): Project {
  const project = store.project(projectId);
  if (!project || project.kind === "thread") throw notFound("Project");
  if (project.orgId !== key.orgId) throw forbidden("This API key belongs to another organization");
  return project;
}
