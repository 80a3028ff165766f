// Reading the stored local agents, completed as start-up requires.
import { isRecord, storage, type JsonValue } from "../platform/storage.ts";
import type { LocalAgentRegistration } from "./localAgentsStore.ts";

export const kLocalProjectsKey = "local_projects";

const str = (v: JsonValue | undefined): string | undefined => (typeof v === "string" ? v : undefined);

export function completeLocalAgent(raw: Record<string, JsonValue>, machineName: string): LocalAgentRegistration {
  const entry = { ...raw } as unknown as LocalAgentRegistration;
  entry.agentName = str(raw.agentName) || machineName || "Agent";
  entry.agentInstructions = str(raw.agentInstructions) ?? "";
  entry.agentProvider = str(raw.agentProvider) ?? "claude";
  entry.capability = str(raw.capability) ?? "standard";
  return entry;
}

// The stored list, completed; null when nothing is stored.
export async function readLocalAgents(machineName: string): Promise<LocalAgentRegistration[] | null> {
  const stored = await storage.get(kLocalProjectsKey);
  if (!Array.isArray(stored)) return null;
  return stored.filter(isRecord).map((raw) => completeLocalAgent(raw, machineName));
}
