// While the client root is shown, every change of the local agents is written
// to the storage.
import { storage, type JsonValue } from "../platform/storage.ts";
import { localAgentsStore } from "../agents/localAgentsStore.ts";
import { kLocalProjectsKey } from "../agents/storedLocalAgents.ts";
import { kSchemaVersion, kSchemaVersionKey } from "./storedState.ts";

export function persistLocalAgentsOnChange(): () => void {
  return localAgentsStore.subscribe((s, prev) => {
    if (s.projects === prev.projects) return;
    const list = s.projects.map((a) => ({ ...a })) as unknown as JsonValue;
    storage
      .set(kSchemaVersionKey, kSchemaVersion)
      .then(() => storage.set(kLocalProjectsKey, list))
      .catch((e: unknown) => console.error("[App] saving local agents failed:", e));
  });
}
