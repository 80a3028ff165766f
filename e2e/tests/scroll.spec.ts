import type { Page } from "@playwright/test";
import { test, expect, storeSignIn } from "../support/fixtures.ts";
import { account, sharedProject, webUrl, type Account } from "../support/service.ts";
import { bubble } from "../support/app.ts";
import { storeCachedChat } from "../support/cachedChat.ts";
import { streamAgentReply } from "../support/realtime.ts";

// Ann and Bob share a project, and Ann's signed-in page has 300 of its
// messages in its cache.
async function longChat(page: Page, name: string): Promise<{ bob: Account; projectId: string }> {
  const ann = await account("ann");
  const bob = await account("bob");
  const projectId = await sharedProject(ann, bob, name);
  await page.setViewportSize({ width: 1100, height: 700 });
  await page.goto(webUrl("/login"));
  await storeSignIn(page, ann);
  await storeCachedChat(page, projectId, ann.userId, 300);
  return { bob, projectId };
}

test("a long chat follows a streaming reply at the bottom, and leaves a reader who scrolled up where they are", async ({ page }) => {
  const { bob, projectId } = await longChat(page, "Long read");
  await page.goto(webUrl(`/app#chat/${projectId}`));
  await expect(page.locator('[data-message-id="cached-299"]')).toBeInViewport();
  // Only the bubbles near the viewport are drawn.
  expect(await page.locator(".bubble-row").count()).toBeLessThan(60);

  const list = page.getByRole("log", { name: "Messages" });
  const distanceFromBottom = () => list.evaluate((el) => el.scrollHeight - el.scrollTop - el.clientHeight);

  const reply = await streamAgentReply(bob, projectId, "Helper");
  try {
    for (let i = 0; i < 30; i++) await reply.chunk(`line ${i}\n`);
    await expect(bubble(page, "line 29")).toBeInViewport();
    await expect.poll(distanceFromBottom).toBeLessThan(100);

    // Scrolled up past the follow threshold, with the reply still in view: new
    // text arrives below it without moving what the reader sees. What counts is
    // where the reply sits on screen, not scrollTop, which the list may shift to
    // make up for bubbles measured as they come into view.
    const replyBubble = page.locator(`[data-message-id="${reply.replyId}"]`);
    await list.evaluate(async (el) => {
      const scrolled = new Promise((resolve) => el.addEventListener("scroll", resolve, { once: true }));
      el.scrollBy(0, -250);
      await scrolled;
      await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    });
    expect(await distanceFromBottom()).toBeGreaterThan(100);
    const replyTop = () => replyBubble.evaluate((el) => el.getBoundingClientRect().top);
    const readingAt = await replyTop();
    for (let i = 30; i < 60; i++) await reply.chunk(`line ${i}\n`);
    await expect(replyBubble).toContainText("line 59");
    expect(Math.abs((await replyTop()) - readingAt)).toBeLessThan(2);
  } finally {
    reply.close();
  }
});

test("older messages arriving on top leave a reader where they are", async ({ page }) => {
  const { bob, projectId } = await longChat(page, "Long history");

  // The stored history answers late, with 50 messages older than any cached
  // one, once the reader has scrolled up to read.
  let answer: () => void = () => undefined;
  const answered = new Promise<void>((resolve) => (answer = resolve));
  await page.route(`**/api/projects/${projectId}/messages?*`, async (route) => {
    await answered;
    const start = Date.parse("2025-12-01T08:00:00Z");
    const data = Array.from({ length: 50 }, (_, i) => ({
      id: `older-${i}`,
      projectId,
      senderType: "user",
      senderId: bob.userId,
      senderName: "bob",
      type: "text",
      text: `Older message ${i}\n${"with a second line ".repeat(1 + (i % 4))}`,
      createdAt: new Date(start + i * 60_000).toISOString(),
    }));
    await route.fulfill({ json: { data } });
  });
  await page.goto(webUrl(`/app#chat/${projectId}`));
  await expect(page.locator('[data-message-id="cached-299"]')).toBeInViewport();

  const list = page.getByRole("log", { name: "Messages" });
  await list.evaluate(async (el) => {
    el.scrollBy(0, -1200);
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  });
  // The bubble nearest the middle of the list, and where it is on screen.
  const reading = await list.evaluate((el) => {
    const box = el.getBoundingClientRect();
    const middle = box.top + box.height / 2;
    const rows = Array.from(el.querySelectorAll<HTMLElement>("[data-message-id]"));
    const row = rows.find((r) => r.getBoundingClientRect().bottom > middle)!;
    return { id: row.dataset.messageId!, top: row.getBoundingClientRect().top };
  });
  const topOf = (id: string) => page.locator(`[data-message-id="${id}"]`).evaluate((el) => el.getBoundingClientRect().top);

  answer();
  await expect(page.getByText("Loading history...")).toHaveCount(0);
  await list.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  expect(Math.abs((await topOf(reading.id)) - reading.top)).toBeLessThan(2);

  // The older messages are there above, in order, up to the first.
  await list.evaluate((el) => el.scrollTo(0, 0));
  await expect(page.locator('[data-message-id="older-0"]')).toBeInViewport();
});
