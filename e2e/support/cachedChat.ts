import type { Page } from "@playwright/test";

// A long conversation as the chat cache holds it, for the window to open with.
export function cachedChat(projectId: string, userId: string, count: number): unknown[] {
  const start = Date.parse("2026-01-01T08:00:00Z");
  return Array.from({ length: count }, (_, i) => ({
    id: `cached-${i}`,
    conversationId: projectId,
    sender: i % 3 === 0 ? "me" : "them",
    senderName: i % 3 === 0 ? "me" : "bob",
    senderId: i % 3 === 0 ? userId : "bob",
    text: i % 10 === 0 ? `Message ${i} with a code block:\n\`\`\`ts\nconst n = ${i};\n\`\`\`` : `Message ${i}: ${"lorem ipsum ".repeat(1 + (i % 8))}`,
    timestamp: new Date(start + i * 60_000).toISOString(),
    status: "done",
  }));
}

// Puts a long conversation into the page's storage, where the app reads it at
// start-up: the oldest `inHistory` messages in the chat's older history (as
// they are kept once they fell off the newest messages the list holds), the
// rest in the cache of the lists.
export async function storeCachedChat(page: Page, projectId: string, userId: string, count: number, inHistory = 0): Promise<void> {
  const chat = cachedChat(projectId, userId, count);
  const entries: [string, string][] = [["tovanix:chat_messages", JSON.stringify({ [projectId]: chat.slice(inHistory) })]];
  if (inHistory > 0) entries.push([`tovanix:chat_history:${projectId}`, JSON.stringify(chat.slice(0, inHistory))]);
  await page.evaluate((items) => {
    for (const [key, value] of items) localStorage.setItem(key, value);
  }, entries);
}
