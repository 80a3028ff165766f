// Reading a chat's older messages back from its history when the reader
// scrolls to the top of the list, a page at a time.
import { readEarlier } from "./chatHistory.ts";
import { messagesStore } from "./messagesStore.ts";

export const kEarlierPage = 100;

// "none" when nothing older is kept; "moved" when the top of the list changed
// while the page was read (a trim, a clear), so it may no longer join it: the
// next scroll to the top reads again.
export type EarlierOutcome = "loaded" | "none" | "moved";

export async function loadEarlierMessages(projectId: string): Promise<EarlierOutcome> {
  const store = messagesStore.getState();
  const list = store.messages[projectId] ?? [];
  // What the reader pulled back stays while they read it.
  store.holdWindow(projectId);
  const page = await readEarlier(projectId, new Set(list.map((m) => m.id)), kEarlierPage);
  if (page.length === 0) return "none";
  return messagesStore.getState().prependEarlier(projectId, page, list[0]?.id) ? "loaded" : "moved";
}
