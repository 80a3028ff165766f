// The stored history of a chat as tests check it, once every write under way
// has ended.
import type { ChatMessage } from "./chatTypes.ts";
import { chatHistoryKey, readEarlier } from "./chatHistory.ts";

export async function storedHistory(projectId: string): Promise<ChatMessage[]> {
  // A read waits its turn behind the project's writes.
  await readEarlier(projectId, new Set(), 1);
  return JSON.parse(localStorage.getItem(`tovanix:${chatHistoryKey(projectId)}`) ?? "[]") as ChatMessage[];
}
