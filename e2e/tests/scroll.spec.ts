import { test, expect, storeSignIn } from "../support/fixtures.ts";
import { account, sharedProject, webUrl } from "../support/service.ts";
import { bubble } from "../support/app.ts";
import { cachedChat } from "../support/cachedChat.ts";
import { streamAgentReply } from "../support/realtime.ts";

test("a long chat follows a streaming reply at the bottom, and leaves a reader who scrolled up where they are", async ({ page }) => {
  const ann = await account("ann");
  const bob = await account("bob");
  const projectId = await sharedProject(ann, bob, "Long read");
  await page.setViewportSize({ width: 1100, height: 700 });
  await page.goto(webUrl("/login"));
  await storeSignIn(page, ann);
  await page.evaluate(([key, value]) => localStorage.setItem(key, value), ["tovanix:chat_messages", JSON.stringify({ [projectId]: cachedChat(projectId, ann.userId, 300) })] as const);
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
