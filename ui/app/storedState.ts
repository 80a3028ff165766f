// Start-up's reads and writes of the persistent storage.
import { storage, isRecord } from "../platform/storage.ts";
import type { JsonValue } from "../platform/storage.ts";

export const kSchemaVersionKey = "schema_version";
export const kSchemaVersion = 2;
export const kApiBaseUrlKey = "api_base_url";
export const kProjectTrustKey = "project_trust";

// Clears a storage of an older layout; marks the storage as current.
export async function checkStorageVersion(): Promise<void> {
  const version = await storage.get(kSchemaVersionKey);
  if (typeof version === "number" && version < kSchemaVersion) {
    await storage.clear();
    await storage.set(kSchemaVersionKey, kSchemaVersion);
  } else if (version === null) {
    await storage.set(kSchemaVersionKey, kSchemaVersion);
  }
}

export async function readProjectTrust(): Promise<Record<string, string[]> | null> {
  const v: JsonValue | null = await storage.get(kProjectTrustKey);
  if (!isRecord(v)) return null;
  const out: Record<string, string[]> = {};
  for (const [project, ids] of Object.entries(v)) {
    if (Array.isArray(ids)) out[project] = ids.filter((id): id is string => typeof id === "string");
  }
  return out;
}
