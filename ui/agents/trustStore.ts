// Accounts whose messages may run this machine's agents in a project, and the
// runs waiting for the user's approval.
import { create } from "zustand";
import { isRecord, storage, type JsonValue } from "../platform/storage.ts";
import { errorText } from "../api/errorExtraction.ts";

// A run of a local agent that waits for the user's answer.
export interface RunApproval {
  id: string;
  projectId: string;
  // The sender's account id; empty when unknown.
  senderId: string;
  senderName: string;
  agentName: string;
  text: string;
  run(trustFromNow: boolean): void;
  // Tells the asker that the user said no; absent where nobody waits on an answer.
  decline?(): void;
}

export interface TrustState {
  trusted: Record<string, string[]>;
  pending: RunApproval[];
  loadTrusted(map: Record<string, string[]> | null | undefined): void;
  isTrusted(projectId: string, accountId: string, signedInUserId: string | null): boolean;
  trust(projectId: string, accountId: string): void;
  // Drops the trusted accounts of these projects, in memory and in the
  // storage; the other projects' stay. A failed write reaches the caller.
  forgetProjects(projectIds: Iterable<string>): Promise<void>;
  addPending(approval: RunApproval): void;
  resolvePending(id: string): void;
}

export const kProjectTrustKey = "project_trust";

// The stored trusted accounts per project; null when nothing usable is stored.
export async function readProjectTrust(): Promise<Record<string, string[]> | null> {
  const v: JsonValue | null = await storage.get(kProjectTrustKey);
  if (!isRecord(v)) return null;
  const out: Record<string, string[]> = {};
  for (const [project, ids] of Object.entries(v)) {
    if (Array.isArray(ids)) out[project] = ids.filter((id): id is string => typeof id === "string");
  }
  return out;
}

function persist(trusted: Record<string, string[]>): void {
  storage.set(kProjectTrustKey, trusted).catch((e: unknown) => console.error("[trustStore] persist failed:", errorText(e)));
}

export const trustStore = create<TrustState>()((set, get) => ({
  trusted: {},
  pending: [],

  loadTrusted: (map) => set({ trusted: map ?? {} }),

  isTrusted: (projectId, accountId, signedInUserId) => {
    if (!accountId) return false;
    if (accountId === signedInUserId) return true;
    return get().trusted[projectId]?.includes(accountId) ?? false;
  },

  trust: (projectId, accountId) => {
    const list = get().trusted[projectId] ?? [];
    if (list.includes(accountId)) return;
    const trusted = { ...get().trusted, [projectId]: [...list, accountId] };
    set({ trusted });
    persist(trusted);
  },

  forgetProjects: async (projectIds) => {
    const gone = new Set(projectIds);
    const without = (map: Record<string, string[]>) => Object.fromEntries(Object.entries(map).filter(([project]) => !gone.has(project)));
    set({ trusted: without(get().trusted) });
    // The stored map, not the one in memory: the storage is what other accounts keep.
    const stored = await readProjectTrust();
    if (stored) await storage.set(kProjectTrustKey, without(stored));
  },

  // Every request waits on its own, even a second one from the same account to
  // the same agent: each is a message that is answered only once approved.
  addPending: (approval) => set((s) => ({ pending: [...s.pending, approval] })),

  resolvePending: (id) => set((s) => ({ pending: s.pending.filter((p) => p.id !== id) })),
}));
