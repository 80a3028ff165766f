// The local copy of the message lists: written a second after the last
// change, and read once at start-up. Unfinished agent replies are left out;
// an own message not yet stored is kept as failed, so that a reload shows
// it with Retry rather than losing what the user wrote.
import { isRecord, storage, type JsonValue } from "../platform/storage.ts";
import type { ChatMessage } from "./chatTypes.ts";

export const kChatMessagesKey = "chat_messages";
export const kCacheSaveDelayMs = 1000;

export type MessageMap = Record<string, ChatMessage[]>;

function cachedForm(m: ChatMessage): ChatMessage | null {
  if (m.status === "streaming") return null;
  if (m.status !== "sending" && m.waitingForConnection === undefined) return m;
  // Whatever was under way stops with the page: after a reload only the user
  // can send it again.
  const { waitingForConnection: _waiting, ...rest } = m;
  return m.status === "sending" ? { ...rest, status: "error" } : rest;
}

// Projects whose lists are never written again in this page's life: their
// account was deleted, and the lists still in memory must not come back.
const forgotten = new Set<string>();

export function cacheForm(map: MessageMap): MessageMap {
  const out: MessageMap = {};
  for (const [project, list] of Object.entries(map)) {
    if (!forgotten.has(project)) out[project] = list.map(cachedForm).filter((m): m is ChatMessage => m !== null);
  }
  return out;
}

export async function readChatCache(): Promise<MessageMap> {
  try {
    const stored = await storage.get(kChatMessagesKey);
    if (!isRecord(stored)) return {};
    const out: MessageMap = {};
    for (const [project, list] of Object.entries(stored)) {
      if (Array.isArray(list)) out[project] = list.filter(isRecord) as unknown as ChatMessage[];
    }
    return out;
  } catch (e) {
    console.error("Failed to load chat history:", e);
    return {};
  }
}

let timer: ReturnType<typeof setTimeout> | null = null;
let latest: MessageMap | null = null;

// Restarts the save timer; the map written is the one of the last change.
export function scheduleChatCacheSave(map: MessageMap): void {
  latest = map;
  if (timer !== null) clearTimeout(timer);
  timer = setTimeout(() => {
    timer = null;
    const map = latest ?? {};
    latest = null;
    storage.set(kChatMessagesKey, cacheForm(map) as unknown as JsonValue).catch((e: unknown) => {
      console.error("Failed to save chat history:", e);
    });
  }, kCacheSaveDelayMs);
}

// Writes a pending save now (the page is about to go away, or a test).
export async function flushChatCacheSave(): Promise<void> {
  if (timer === null) return;
  clearTimeout(timer);
  timer = null;
  const map = latest ?? {};
  latest = null;
  try {
    await storage.set(kChatMessagesKey, cacheForm(map) as unknown as JsonValue);
  } catch (e) {
    console.error("Failed to save chat history:", e);
  }
}

// Drops these projects' lists from the stored cache, keeping every other
// project's (another account's chats on this machine). A failure reaches the
// caller.
export async function forgetCachedProjects(projectIds: Iterable<string>): Promise<void> {
  for (const id of projectIds) forgotten.add(id);
  await flushChatCacheSave();
  const stored = await storage.get(kChatMessagesKey);
  if (!isRecord(stored)) return;
  const kept = Object.fromEntries(Object.entries(stored).filter(([project]) => !forgotten.has(project)));
  await storage.set(kChatMessagesKey, kept);
}
