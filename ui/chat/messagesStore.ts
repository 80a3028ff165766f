// The message lists of every project, by project id, with the operations the
// dispatcher, the composer and the agent pipeline use. Every change schedules
// a save of the local cache. A list keeps its newest `kMaxMessagesPerChat`
// messages: the app stays open all day, and older ones are the service's.
import { create } from "zustand";
import type { ChatMessage, MessageStatus } from "./chatTypes.ts";
import { scheduleChatCacheSave, type MessageMap } from "./chatCache.ts";

export interface MessagesState {
  messages: MessageMap;
  loadMessages(map: MessageMap): void;
  addMessage(message: ChatMessage): void;
  replaceMessage(projectId: string, id: string, text: string, status: MessageStatus): void;
  appendChunk(projectId: string, id: string, text: string): void;
  markDone(projectId: string, id: string): void;
  updateStatus(projectId: string, id: string, status: MessageStatus): void;
  upsertMessage(projectId: string, message: Partial<ChatMessage> & { id: string }): void;
  mergeServerMessages(projectId: string, list: ChatMessage[]): void;
  removeMessage(projectId: string, id: string): void;
  clearConversation(projectId: string): void;
}

export const kMaxMessagesPerChat = 5000;

const newest = (list: ChatMessage[]): ChatMessage[] => (list.length > kMaxMessagesPerChat ? list.slice(-kMaxMessagesPerChat) : list);

const moderation = (m: ChatMessage): string => m.moderationStatus ?? "visible";

// An own message this client has not seen stored yet; the service's copy
// settles it.
const unconfirmedOwn = (m: ChatMessage): boolean => m.sender === "me" && (m.status === "sending" || m.status === "error");

// Fields that are present (not undefined) in `patch`.
function presentFields<T extends object>(patch: T): Partial<T> {
  const out: Partial<T> = {};
  for (const [k, v] of Object.entries(patch)) if (v !== undefined) (out as Record<string, unknown>)[k] = v;
  return out;
}

export const messagesStore = create<MessagesState>()((set, get) => {
  const commit = (messages: MessageMap): void => {
    set({ messages });
    scheduleChatCacheSave(messages);
  };
  const withList = (projectId: string, list: ChatMessage[]): MessageMap => ({ ...get().messages, [projectId]: newest(list) });
  // Applies `change` to one message; nothing happens when it is absent or
  // `change` returns it unchanged.
  const changeOne = (projectId: string, id: string, change: (m: ChatMessage) => ChatMessage): void => {
    const list = get().messages[projectId];
    const i = list?.findIndex((m) => m.id === id) ?? -1;
    if (!list || i < 0) return;
    const next = change(list[i]!);
    if (next === list[i]) return;
    const copy = list.slice();
    copy[i] = next;
    commit(withList(projectId, copy));
  };

  return {
    messages: {},

    loadMessages: (map) => set({ messages: Object.fromEntries(Object.entries(map).map(([project, list]) => [project, newest(list)])) }),

    addMessage: (message) => {
      const list = get().messages[message.conversationId] ?? [];
      if (list.some((m) => m.id === message.id)) return;
      commit(withList(message.conversationId, [...list, message]));
    },

    replaceMessage: (projectId, id, text, status) => changeOne(projectId, id, (m) => ({ ...m, text, status })),

    appendChunk: (projectId, id, text) =>
      changeOne(projectId, id, (m) => (m.status === "streaming" ? { ...m, text: m.text + text } : m)),

    markDone: (projectId, id) => changeOne(projectId, id, (m) => ({ ...m, status: "done" })),

    updateStatus: (projectId, id, status) => changeOne(projectId, id, (m) => ({ ...m, status })),

    upsertMessage: (projectId, message) => {
      const list = get().messages[projectId] ?? [];
      if (!list.some((m) => m.id === message.id)) {
        commit(withList(projectId, [...list, message as ChatMessage]));
        return;
      }
      changeOne(projectId, message.id, (m) => ({ ...m, ...presentFields(message) }));
    },

    mergeServerMessages: (projectId, list) => {
      const existing = get().messages[projectId] ?? [];
      const byId = new Map(existing.map((m) => [m.id, m]));
      const fresh = list.filter((m) => !byId.has(m.id));
      const serverById = new Map(list.map((m) => [m.id, m]));
      let changed = false;
      const updated = existing.map((m) => {
        const server = serverById.get(m.id);
        if (server === undefined) return m;
        let next = m;
        if (moderation(server) !== moderation(m)) next = { ...next, moderationStatus: moderation(server) as ChatMessage["moderationStatus"] };
        // A message whose reply was lost (or that a reload cut off) was
        // stored after all: it is no longer offered for sending again.
        if (unconfirmedOwn(m)) next = { ...next, status: server.status, waitingForConnection: false };
        if (next !== m) changed = true;
        return next;
      });
      if (fresh.length === 0 && !changed) return;
      // Array.prototype.sort is stable, so at equal times the new ones stay ahead.
      const merged = [...fresh, ...updated].sort((a, b) => Date.parse(a.timestamp) - Date.parse(b.timestamp));
      commit(withList(projectId, merged));
    },

    removeMessage: (projectId, id) => {
      const list = get().messages[projectId];
      if (!list?.some((m) => m.id === id)) return;
      commit(withList(projectId, list.filter((m) => m.id !== id)));
    },

    clearConversation: (projectId) => {
      if (!(projectId in get().messages)) return;
      const { [projectId]: _dropped, ...rest } = get().messages;
      commit(rest);
    },
  };
});
