// Start-up's reads and writes of the persistent storage.
import { storage } from "../platform/storage.ts";

export const kSchemaVersionKey = "schema_version";
export const kSchemaVersion = 2;
export const kApiBaseUrlKey = "api_base_url";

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
