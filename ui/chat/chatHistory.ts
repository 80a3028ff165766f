// The older history of each project's chat, kept off the page's memory: the
// messages that fell off the newest window of the project's list, stored under
// `chat_history:{projectId}`, oldest first, and read back a page at a time
// when the reader scrolls up. The service gives only its newest messages, so
// this is the only way back to older ones.
//
// Fallen messages wait in a small buffer and are written a batch at a time
// with one read-merge-write of the key, so a busy day does not rewrite the
// whole history on every message. Until written they also travel in
// `chat_messages` (the chat cache puts them before the project's list), so a
// page killed meanwhile loses none. Each project's storage operations run one
// after the other: a read never sees half of a write.
import { chatHistoryStorage, isRecord, type JsonValue } from "../platform/storage.ts";
import type { ChatMessage } from "./chatTypes.ts";
import { cachedList, isForgotten } from "./cachedMessage.ts";

export const kChatHistoryKeyPrefix = "chat_history:";
export const chatHistoryKey = (projectId: string): string => `${kChatHistoryKeyPrefix}${projectId}`;
// The messages kept per project, the newest: the bound a chat's cache always had.
export const kHistoryPerChat = 5000;
// Fallen messages written together.
export const kFallOffBatch = 100;

// Per project, the fallen messages not yet in the stored history, oldest first.
const buffers = new Map<string, ChatMessage[]>();
// Per project: how many of the buffer's messages a write under way holds, the
// write waiting its turn, and the tail of its queue of storage operations.
const inFlight = new Map<string, number>();
const writesDue = new Map<string, Promise<void>>();
const queues = new Map<string, Promise<void>>();

function queued<T>(projectId: string, op: () => Promise<T>): Promise<T> {
  const run = (queues.get(projectId) ?? Promise.resolve()).then(op);
  const tail = run.then(
    () => undefined,
    () => undefined,
  );
  queues.set(projectId, tail);
  void tail.then(() => {
    if (queues.get(projectId) === tail) queues.delete(projectId);
  });
  return run;
}

// Fails with the storage's error: a write must not replace a history it could not read.
async function readStored(projectId: string): Promise<ChatMessage[]> {
  const stored = await chatHistoryStorage.get(chatHistoryKey(projectId));
  return Array.isArray(stored) ? (stored.filter(isRecord) as unknown as ChatMessage[]) : [];
}

// Stable order by time. A message without a readable time stays after the one
// before it.
function byTime(list: ChatMessage[]): ChatMessage[] {
  let last = -Infinity;
  let sorted = true;
  const keys = list.map((m) => {
    const t = Date.parse(m.timestamp);
    if (Number.isFinite(t)) {
      if (t < last) sorted = false;
      last = t;
    }
    return last;
  });
  if (sorted) return list;
  return list
    .map((m, i) => ({ m, t: keys[i]! }))
    .sort((a, b) => a.t - b.t)
    .map((e) => e.m);
}

// `older` with `newer` merged in: a message already there (read back, then
// fallen again) is updated where it stands, a new one joins at its time.
export function mergeHistory(older: readonly ChatMessage[], newer: readonly ChatMessage[]): ChatMessage[] {
  const at = new Map(older.map((m, i) => [m.id, i]));
  const out = older.slice();
  for (const m of newer) {
    const i = at.get(m.id);
    if (i === undefined) {
      at.set(m.id, out.length);
      out.push(m);
    } else out[i] = m;
  }
  return byTime(out);
}

const newest = (list: ChatMessage[]): ChatMessage[] => (list.length > kHistoryPerChat ? list.slice(-kHistoryPerChat) : list);

// The fallen messages of the project not yet written (the chat cache keeps them meanwhile).
export const pendingFallOff = (projectId: string): readonly ChatMessage[] => buffers.get(projectId) ?? [];

// Messages that left the project's list, oldest first, on their way to its history.
export function fallOff(projectId: string, fallen: readonly ChatMessage[]): void {
  if (isForgotten(projectId)) return;
  const kept = cachedList(fallen);
  if (kept.length === 0) return;
  const buffer = newest([...(buffers.get(projectId) ?? []), ...kept]);
  buffers.set(projectId, buffer);
  if (buffer.length - (inFlight.get(projectId) ?? 0) >= kFallOffBatch) void writeFallen(projectId);
}

// Writes the project's buffer into its history key. A failure is logged and
// the messages stay in the buffer for the next batch.
function writeFallen(projectId: string): Promise<void> {
  const due = writesDue.get(projectId);
  if (due) return due;
  const write = queued(projectId, async () => {
    writesDue.delete(projectId);
    const batch = buffers.get(projectId);
    if (!batch || batch.length === 0 || isForgotten(projectId)) return;
    inFlight.set(projectId, batch.length);
    try {
      const stored = await readStored(projectId);
      await chatHistoryStorage.set(chatHistoryKey(projectId), newest(mergeHistory(stored, batch)) as unknown as JsonValue);
      // What fell meanwhile stays for the next batch.
      const written = new Set(batch);
      const rest = (buffers.get(projectId) ?? []).filter((m) => !written.has(m));
      if (rest.length > 0) buffers.set(projectId, rest);
      else buffers.delete(projectId);
    } catch (e) {
      console.error("Failed to save chat history:", e);
    } finally {
      inFlight.delete(projectId);
    }
  });
  writesDue.set(projectId, write);
  return write;
}

// Writes every buffer now (the page is about to go away, or a test).
export async function flushChatHistory(): Promise<void> {
  await Promise.all([...buffers.keys()].map(writeFallen));
}

// Up to `count` messages just before the shown ones, from the buffer and the
// stored history, oldest first; none when nothing older is kept. A failed
// read is logged and reads as an empty history.
export function readEarlier(projectId: string, shown: ReadonlySet<string>, count: number): Promise<ChatMessage[]> {
  return queued(projectId, async () => {
    let stored: ChatMessage[] = [];
    try {
      stored = await readStored(projectId);
    } catch (e) {
      console.error("Failed to load chat history:", e);
    }
    const earlier = mergeHistory(stored, pendingFallOff(projectId)).filter((m) => !shown.has(m.id));
    return earlier.slice(-count);
  });
}

// One message is gone for good (the user deleted it): a copy in the history
// would come back when the reader scrolls up.
export function dropFromHistory(projectId: string, id: string): void {
  const buffer = buffers.get(projectId);
  if (buffer?.some((m) => m.id === id)) buffers.set(projectId, buffer.filter((m) => m.id !== id));
  queued(projectId, async () => {
    const stored = await readStored(projectId);
    if (stored.some((m) => m.id === id)) await chatHistoryStorage.set(chatHistoryKey(projectId), stored.filter((m) => m.id !== id) as unknown as JsonValue);
  }).catch((e: unknown) => console.error("Failed to save chat history:", e));
}

// Deletes these projects' histories, stored and waiting. A failure reaches the caller.
export async function deleteChatHistory(projectIds: Iterable<string>): Promise<void> {
  await Promise.all(
    [...new Set(projectIds)].map((projectId) => {
      buffers.delete(projectId);
      return queued(projectId, () => chatHistoryStorage.delete(chatHistoryKey(projectId)));
    }),
  );
}

// A new page life (tests).
export function resetChatHistory(): void {
  buffers.clear();
  inFlight.clear();
  writesDue.clear();
  queues.clear();
}
