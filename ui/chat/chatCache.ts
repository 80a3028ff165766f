// The local copy of the message lists in memory (`chat_messages`): written a
// second after the last change, and read once at start-up. Messages that fell
// off a list and wait for their project's history (`chatHistory.ts`) are
// written with it, so that a page killed before that batch is written loses
// none of them.
import { isRecord, storage, type JsonValue } from "../platform/storage.ts";
import type { ChatMessage } from "./chatTypes.ts";
import { cachedList, forgetForGood, isForgotten } from "./cachedMessage.ts";
import { deleteChatHistory, flushChatHistory, pendingFallOff } from "./chatHistory.ts";

export const kChatMessagesKey = "chat_messages";
export const kCacheSaveDelayMs = 1000;

export type MessageMap = Record<string, ChatMessage[]>;

export function cacheForm(map: MessageMap): MessageMap {
  const out: MessageMap = {};
  for (const [project, list] of Object.entries(map)) {
    if (isForgotten(project)) continue;
    const fallen = pendingFallOff(project);
    out[project] = cachedList(fallen.length > 0 ? [...fallen, ...list] : list);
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

// Writes what waits now (the page is about to go away, or a test): the fallen
// messages into their histories first, so that the map written after leaves
// them out.
export async function flushChatCacheSave(): Promise<void> {
  await flushChatHistory();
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

// Drops these projects' lists and older histories from storage, keeping every
// other project's (another account's chats on this machine). A failure
// reaches the caller.
export async function forgetCachedProjects(projectIds: Iterable<string>): Promise<void> {
  const ids = [...projectIds];
  forgetForGood(ids);
  await flushChatCacheSave();
  await deleteChatHistory(ids);
  const stored = await storage.get(kChatMessagesKey);
  if (!isRecord(stored)) return;
  const kept = Object.fromEntries(Object.entries(stored).filter(([project]) => !isForgotten(project)));
  await storage.set(kChatMessagesKey, kept);
}
