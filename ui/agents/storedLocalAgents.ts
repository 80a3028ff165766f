// The stored local agents of this machine. Each stored entry names the
// account that registered it: only the signed-in account's agents are read,
// and the other accounts' entries stay in the storage as they were, to come
// back when their owner signs in again.
import { isRecord, storage, type JsonValue } from "../platform/storage.ts";
import type { LocalAgentRegistration } from "./localAgentsStore.ts";

const kLocalProjectsKey = "local_projects";
const kAccountField = "accountId";

const str = (v: JsonValue | undefined): string | undefined => (typeof v === "string" ? v : undefined);

export function completeLocalAgent(raw: Record<string, JsonValue>, machineName: string): LocalAgentRegistration {
  const { [kAccountField]: _account, ...fields } = raw;
  const entry = { ...fields } as unknown as LocalAgentRegistration;
  entry.agentName = str(raw.agentName) || machineName || "Agent";
  entry.agentInstructions = str(raw.agentInstructions) ?? "";
  entry.agentProvider = str(raw.agentProvider) ?? "claude";
  entry.capability = str(raw.capability) ?? "standard";
  return entry;
}

const accountOf = (raw: Record<string, JsonValue>): string | undefined => str(raw[kAccountField]);

const stamped = (list: readonly LocalAgentRegistration[], accountId: string): JsonValue[] =>
  list.map((a) => ({ ...a, [kAccountField]: accountId }) as unknown as JsonValue);

async function readStored(): Promise<Record<string, JsonValue>[] | null> {
  const stored = await storage.get(kLocalProjectsKey);
  return Array.isArray(stored) ? stored.filter(isRecord) : null;
}

const othersThan = (stored: Record<string, JsonValue>[] | null, accountId: string) =>
  (stored ?? []).filter((raw) => (accountOf(raw) ?? accountId) !== accountId);

// One after another: each write reads the stored list to keep the other
// accounts' entries, so two must never interleave.
let writes: Promise<unknown> = Promise.resolve();
function queued<T>(work: () => Promise<T>): Promise<T> {
  const done = writes.then(work);
  writes = done.catch(() => {});
  return done;
}

// The signed-in account's stored agents, completed; null when nothing is
// stored. Entries stored before agents were kept per account name no
// account: they belong to the account signed in now, and are written so.
export function readLocalAgents(machineName: string, accountId: string): Promise<LocalAgentRegistration[] | null> {
  return queued(async () => {
    const stored = await readStored();
    if (!stored) return null;
    if (stored.some((raw) => accountOf(raw) === undefined)) {
      await storage.set(
        kLocalProjectsKey,
        stored.map((raw) => (accountOf(raw) === undefined ? { ...raw, [kAccountField]: accountId } : raw)),
      );
    }
    return stored.filter((raw) => (accountOf(raw) ?? accountId) === accountId).map((raw) => completeLocalAgent(raw, machineName));
  });
}

// Stores the account's list in place of its earlier one.
export function saveLocalAgents(list: readonly LocalAgentRegistration[], accountId: string): Promise<void> {
  return queued(async () => {
    const others = othersThan(await readStored(), accountId);
    await storage.set(kLocalProjectsKey, [...stamped(list, accountId), ...others]);
  });
}

// Drops the account's agents (its deletion); the other accounts' stay.
export function forgetLocalAgents(accountId: string): Promise<void> {
  return queued(async () => {
    const others = othersThan(await readStored(), accountId);
    await (others.length > 0 ? storage.set(kLocalProjectsKey, others) : storage.delete(kLocalProjectsKey));
  });
}

// The projects in which other accounts of this machine keep local agents.
export function otherAccountsProjects(accountId: string): Promise<Set<string>> {
  return queued(async () => new Set(othersThan(await readStored(), accountId).map((raw) => str(raw.projectId) ?? "")));
}
