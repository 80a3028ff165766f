// Agent API keys: the credential store through the host, with a fallback entry
// in the storage while the credential store is unavailable.
import { hostIpc, isDesktop } from "./hostIpc.ts";
import { storage } from "./storage.ts";

const fallbackKey = (agentId: string): string => `agent_key:${agentId}`;

// Once a page: a store that does not answer fails every call the same way.
let warned = false;
function warnUnavailable(what: string, e: unknown): void {
  if (warned) return;
  warned = true;
  console.warn(`[platform] credential store unavailable; ${what}:`, e);
}

export async function getAgentKey(agentId: string): Promise<string | null> {
  if (!isDesktop) return null;
  try {
    const key = await hostIpc().invoke<string | null>("get_agent_key", { agentId });
    if (typeof key === "string" && key !== "") return key;
  } catch (e) {
    warnUnavailable("reading agent keys from the app store", e);
  }
  const stored = await storage.get(fallbackKey(agentId));
  return typeof stored === "string" ? stored : null;
}

export async function setAgentKey(agentId: string, key: string | null): Promise<void> {
  if (!isDesktop) return;
  try {
    await hostIpc().invoke<void>("set_agent_key", { agentId, key });
  } catch (e) {
    warnUnavailable("keeping agent keys in the app store", e);
    if (key === null || key === "") await storage.delete(fallbackKey(agentId));
    else await storage.set(fallbackKey(agentId), key);
    return;
  }
  await storage.delete(fallbackKey(agentId));
}
