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
  // The approval left the list unanswered (too many waited in its project).
  dropped?(): void;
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
// A project's approvals past this many leave the list unanswered, the oldest
// first: nobody goes through more, and each holds its message and its run.
// None is lost: a mention let go keeps the catch-up cursor before it
// (`letGo`), so the next start asks it again or, past the 200 messages a
// return reads back, reports it missed; a task stays submitted, and the next
// start picks it up.
export const kPendingPerProject = 200;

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
  addPending: (approval) => {
    const pending = [...get().pending, approval];
    const own = pending.filter((p) => p.projectId === approval.projectId);
    const over = new Set(own.slice(0, Math.max(0, own.length - kPendingPerProject)));
    set({ pending: over.size > 0 ? pending.filter((p) => !over.has(p)) : pending });
    for (const p of over) p.dropped?.();
  },

  resolvePending: (id) => set((s) => ({ pending: s.pending.filter((p) => p.id !== id) })),
}));
