// While the client root is shown, every change of the local agents is written
// to the storage, as the signed-in account's.
import { storage } from "../platform/storage.ts";
import { authStore } from "../session/authStore.ts";
import { localAgentsStore } from "../agents/localAgentsStore.ts";
import { saveLocalAgents } from "../agents/storedLocalAgents.ts";
import { kSchemaVersion, kSchemaVersionKey } from "./storedState.ts";

export function persistLocalAgentsOnChange(): () => void {
  return localAgentsStore.subscribe((s, prev) => {
    const { userId } = authStore.getState();
    if (s.projects === prev.projects || !userId) return;
    storage
      .set(kSchemaVersionKey, kSchemaVersion)
      .then(() => saveLocalAgents(s.projects, userId))
      .catch((e: unknown) => console.error("[App] saving local agents failed:", e));
  });
}
