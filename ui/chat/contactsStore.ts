// The project list: the projects the user belongs to, with their online state.
import { create } from "zustand";
import { apiFetch, readJson } from "../api/request.ts";
import type { OnlineAgent } from "../realtime/onlineList.ts";

export interface ProjectContact {
  id: string;
  name: string;
  description: string | null;
  ownerId: string | null;
  orgId: string | null;
  ablyChannelName: string;
  role: string;
  isOnline: boolean;
  onlineMemberCount?: number;
  lastSeen: string | null;
  onlineAgents: OnlineAgent[];
  createdAt: string | null;
  memberCount: number | null;
  messageCount: number | null;
}

export interface ContactsState {
  contacts: Map<string, ProjectContact>;
  loadFromServer(baseUrl: string, token: string): Promise<void>;
  upsertContact(entry: ProjectContact): void;
  setOnline(id: string, online: boolean, count?: number): void;
  setOnlineAgents(id: string, list: OnlineAgent[]): void;
  removeContact(id: string): void;
}

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

const strOrNull = (v: unknown): string | null => (typeof v === "string" ? v : null);
const numOrNull = (v: unknown): number | null => (typeof v === "number" ? v : null);

export const projectChannelName = (projectId: string): string => `tovanix:project:${projectId}`;

export function contactFromServer(p: Record<string, unknown>, previous: ProjectContact | undefined): ProjectContact {
  const id = String(p.id);
  const entry: ProjectContact = {
    id,
    name: typeof p.name === "string" ? p.name : "",
    description: strOrNull(p.description),
    ownerId: strOrNull(p.ownerId),
    orgId: strOrNull(p.orgId),
    ablyChannelName: typeof p.ablyChannelName === "string" && p.ablyChannelName ? p.ablyChannelName : projectChannelName(id),
    role: typeof p.role === "string" ? p.role : "",
    isOnline: previous?.isOnline ?? false,
    lastSeen: previous?.lastSeen ?? null,
    onlineAgents: previous?.onlineAgents ?? [],
    createdAt: strOrNull(p.createdAt),
    memberCount: numOrNull(p.memberCount),
    messageCount: numOrNull(p.messageCount),
  };
  if (previous?.onlineMemberCount !== undefined) entry.onlineMemberCount = previous.onlineMemberCount;
  return entry;
}

export const contactsStore = create<ContactsState>()((set, get) => {
  const change = (id: string, patch: (c: ProjectContact) => ProjectContact): void => {
    const current = get().contacts.get(id);
    if (!current) return;
    const next = new Map(get().contacts);
    next.set(id, patch(current));
    set({ contacts: next });
  };
  return {
    contacts: new Map(),

    loadFromServer: async (baseUrl, token) => {
      const res = await apiFetch("/api/projects", { baseUrl, auth: { bearer: token } });
      if (!res.ok) throw new Error(`Failed to load projects: ${res.status}`);
      const body = await readJson(res);
      const list = isObject(body) && Array.isArray(body.projects) ? body.projects.filter(isObject) : [];
      const previous = get().contacts;
      const next = new Map<string, ProjectContact>();
      for (const p of list) next.set(String(p.id), contactFromServer(p, previous.get(String(p.id))));
      set({ contacts: next });
    },

    upsertContact: (entry) => {
      const next = new Map(get().contacts);
      next.set(entry.id, entry);
      set({ contacts: next });
    },

    setOnline: (id, online, count) =>
      change(id, (c) => {
        if (!online) return { ...c, isOnline: false, onlineMemberCount: 0, lastSeen: new Date().toISOString() };
        return { ...c, isOnline: true, onlineMemberCount: count ?? c.onlineMemberCount };
      }),

    setOnlineAgents: (id, list) => change(id, (c) => ({ ...c, onlineAgents: list })),

    removeContact: (id) => {
      if (!get().contacts.has(id)) return;
      const next = new Map(get().contacts);
      next.delete(id);
      set({ contacts: next });
    },
  };
});
