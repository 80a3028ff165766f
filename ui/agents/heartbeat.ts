// Heartbeats that keep this machine's registered agents shown online.
import { apiFetch } from "../api/request.ts";
import { errorText } from "../api/errorExtraction.ts";
import { localAgentsStore } from "./localAgentsStore.ts";

export function heartbeat(agentId: string): void {
  apiFetch(`/api/agents/${encodeURIComponent(agentId)}/heartbeat`, { method: "POST" }).then(
    (res) => {
      if (!res.ok) console.warn(`[agentSync] heartbeat ${agentId} failed: ${res.status}`);
    },
    (e: unknown) => console.warn("[agentSync] heartbeat failed:", errorText(e)),
  );
}

export function heartbeatAll(): void {
  const ids = new Set<string>();
  for (const a of localAgentsStore.getState().projects) if (a.agentId) ids.add(a.agentId);
  for (const id of ids) heartbeat(id);
}
