// Chats for the tests of lists and their history: messages one second apart,
// named m{n}, and the stored history as tests check it.
import type { ChatMessage } from "./chatTypes.ts";
import { chatHistoryKey, readEarlier } from "./chatHistory.ts";

export const at = (i: number): string => new Date(Date.UTC(2024, 4, 1) + i * 1000).toISOString();
export const msg = (id: string, timestamp: string, patch: Partial<ChatMessage> = {}): ChatMessage => ({
  id,
  conversationId: "p1",
  sender: "them",
  senderName: "Bea",
  text: id,
  timestamp,
  status: "done",
  ...patch,
});
export const many = (from: number, count: number, project = "p1"): ChatMessage[] =>
  Array.from({ length: count }, (_, i) => msg(`m${from + i}`, at(from + i), { conversationId: project }));
export const range = (from: number, to: number): string[] => Array.from({ length: to - from }, (_, i) => `m${from + i}`);

// The stored history of a chat, once every write under way has ended.
export async function storedHistory(projectId: string): Promise<ChatMessage[]> {
  // A read waits its turn behind the project's writes.
  await readEarlier(projectId, new Set(), 1);
  return JSON.parse(localStorage.getItem(`tovanix:${chatHistoryKey(projectId)}`) ?? "[]") as ChatMessage[];
}
