// The message lists of every project, by project id, with the operations the
// dispatcher, the composer and the agent pipeline use. Every change schedules
// a save of the local cache.
//
// The app stays open all day, so a list keeps only its newest `kKeptPerChat`
// messages; older ones fall off into the project's history in storage
// (`chatHistory.ts`), from where the reader scrolls them back. While the shown
// chat is read scrolled up (`holdWindow`) its list keeps what it has, older
// messages brought back included, up to `kMaxMessagesPerChat`; once it follows
// new messages again or closes (`releaseWindow`) it goes back to the newest.
// A message still being written or sent never falls off: its reply, its send
// and its retry look it up here.
import { create } from "zustand";
import type { ChatMessage, MessageStatus } from "./chatTypes.ts";
import { scheduleChatCacheSave, type MessageMap } from "./chatCache.ts";
import { deleteChatHistory, dropFromHistory, fallOff, kHistoryPerChat } from "./chatHistory.ts";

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
  // The shown chat is read scrolled up: its list keeps what it has.
  holdWindow(projectId: string): void;
  // It follows new messages again, or closed: back to the newest.
  releaseWindow(projectId: string): void;
  // Older messages read back from the history, put before the list while its
  // first message is still `firstId` (else they may no longer join it); false
  // when nothing was added. The list is held.
  prependEarlier(projectId: string, earlier: ChatMessage[], firstId: string | undefined): boolean;
}

// The newest messages each list keeps: several screens of scrolling, more
// than the latest history load (50) or a catch-up (200) brings at once, and
// more than an agent turn's context (20).
export const kKeptPerChat = 300;
// A list held by its reader: everything its cache holds.
export const kMaxMessagesPerChat = kKeptPerChat + kHistoryPerChat;

const unfinished = (m: ChatMessage): boolean => m.status === "streaming" || m.status === "sending";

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
  // The projects whose list a reader holds; not state anything draws.
  const held = new Set<string>();
  // The list within its window; what falls off goes to the project's history.
  const windowed = (projectId: string, list: ChatMessage[]): ChatMessage[] => {
    const keep = held.has(projectId) ? kMaxMessagesPerChat : kKeptPerChat;
    if (list.length <= keep) return list;
    const cut = list.length - keep;
    const stay: ChatMessage[] = [];
    const fallen: ChatMessage[] = [];
    for (let i = 0; i < cut; i++) (unfinished(list[i]!) ? stay : fallen).push(list[i]!);
    if (fallen.length === 0) return list;
    fallOff(projectId, fallen);
    return [...stay, ...list.slice(cut)];
  };
  const commit = (messages: MessageMap): void => {
    set({ messages });
    scheduleChatCacheSave(messages);
  };
  const withList = (projectId: string, list: ChatMessage[]): MessageMap => ({ ...get().messages, [projectId]: windowed(projectId, list) });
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

    // A cache written before lists had a window holds up to 5,000 messages a
    // chat: the older ones move to their history now, and the smaller map is
    // written back.
    loadMessages: (map) => {
      let trimmed = false;
      const messages = Object.fromEntries(
        Object.entries(map).map(([project, list]) => {
          const kept = windowed(project, list);
          if (kept !== list) trimmed = true;
          return [project, kept];
        }),
      );
      if (trimmed) commit(messages);
      else set({ messages });
    },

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
      dropFromHistory(projectId, id);
      commit(withList(projectId, list.filter((m) => m.id !== id)));
    },

    clearConversation: (projectId) => {
      deleteChatHistory([projectId]).catch((e: unknown) => console.error("Failed to save chat history:", e));
      if (!(projectId in get().messages)) return;
      const { [projectId]: _dropped, ...rest } = get().messages;
      commit(rest);
    },

    holdWindow: (projectId) => {
      held.add(projectId);
    },

    releaseWindow: (projectId) => {
      held.delete(projectId);
      const list = get().messages[projectId];
      if (list && list.length > kKeptPerChat) {
        const kept = windowed(projectId, list);
        if (kept !== list) commit({ ...get().messages, [projectId]: kept });
      }
    },

    prependEarlier: (projectId, earlier, firstId) => {
      const list = get().messages[projectId] ?? [];
      if (list[0]?.id !== firstId) return false;
      const shown = new Set(list.map((m) => m.id));
      const fresh = earlier.filter((m) => !shown.has(m.id));
      if (fresh.length === 0) return false;
      held.add(projectId);
      commit(withList(projectId, [...fresh, ...list]));
      return true;
    },
  };
});
