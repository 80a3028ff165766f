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

// Puts a long conversation into the page's chat cache, where the app reads it at start-up.
export async function storeCachedChat(page: Page, projectId: string, userId: string, count: number): Promise<void> {
  await page.evaluate(([key, value]) => localStorage.setItem(key, value), ["tovanix:chat_messages", JSON.stringify({ [projectId]: cachedChat(projectId, userId, count) })] as const);
}
