import type { Page } from "@playwright/test";
import { test, expect, storeSignIn } from "../support/fixtures.ts";
import { account, call, sharedProject, webUrl, type Account } from "../support/service.ts";
import { bubble } from "../support/app.ts";
import { storeCachedChat } from "../support/cachedChat.ts";
import { streamAgentReply } from "../support/realtime.ts";

// Ann and Bob share a project, and Ann's signed-in page has `count` of its
// messages in its cache (300 by default), the oldest `inHistory` of them in
// the chat's older history.
async function longChat(page: Page, name: string, count = 300, inHistory = 0): Promise<{ bob: Account; projectId: string }> {
  const ann = await account("ann");
  const bob = await account("bob");
  const projectId = await sharedProject(ann, bob, name);
  await page.setViewportSize({ width: 1100, height: 700 });
  await page.goto(webUrl("/login"));
  await storeSignIn(page, ann);
  await storeCachedChat(page, projectId, ann.userId, count, inHistory);
  return { bob, projectId };
}

// Two frames: the list has placed what changed.
const framesDrawn = (page: Page) => page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));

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

// The ids of the messages drawn, top to bottom.
const drawnIds = (page: Page): Promise<string[]> =>
  page.getByRole("log", { name: "Messages" }).evaluate((el) =>
    Array.from(el.querySelectorAll<HTMLElement>("[data-message-id]"))
      .map((row) => ({ id: row.dataset.messageId!, top: row.getBoundingClientRect().top }))
      .sort((a, b) => a.top - b.top)
      .map((row) => row.id),
  );

// Adds a stretch of drawn ids to what was seen above it: the stretch begins
// within what was seen and agrees with it where both overlap.
function joinDrawn(seen: string[], drawn: string[]): void {
  if (seen.length === 0) {
    seen.push(...drawn);
    return;
  }
  const from = seen.lastIndexOf(drawn[0]!);
  expect(from, `"${drawn[0]}" drawn below a gap`).toBeGreaterThanOrEqual(0);
  drawn.forEach((id, i) => {
    if (from + i < seen.length) expect(id, "the order drawn changed").toBe(seen[from + i]);
    else seen.push(id);
  });
}

const kWholeChat = 1000;
for (const [layout, inHistory] of [
  ["300 in the cache of the list and 700 in the chat's history", 700],
  ["all of them in the cache of the list, as an earlier version left it", 0],
] as const) {
  test(`scrolling up reads a chat of ${kWholeChat} cached messages back, in order, none missing or doubled: ${layout}`, async ({ page }) => {
    test.setTimeout(120_000);
    const { bob, projectId } = await longChat(page, "Long memory", kWholeChat, inHistory);
    await page.goto(webUrl(`/app#chat/${projectId}`));
    await expect(page.locator(`[data-message-id="cached-${kWholeChat - 1}"]`)).toBeInViewport();
    // The page keeps the newest 300 in the cache of the list, the rest in the history.
    const kept = () =>
      page.evaluate((id) => {
        const read = (key: string): unknown => JSON.parse(localStorage.getItem(key) ?? "null");
        const lists = read("tovanix:chat_messages") as Record<string, unknown[]> | null;
        return [lists?.[id]?.length ?? 0, (read(`tovanix:chat_history:${id}`) as unknown[] | null)?.length ?? 0];
      }, projectId);
    await expect.poll(kept).toEqual([300, kWholeChat - 300]);
    const list = page.getByRole("log", { name: "Messages" });
    const first = page.locator('[data-message-id="cached-0"]');

    // Up to the top, page after page, while Bob keeps writing below.
    const posted: string[] = [];
    const tops: string[] = [];
    for (let round = 0; round < 30 && (await first.count()) === 0; round++) {
      const top = (await drawnIds(page))[0]!;
      await list.evaluate((el) => el.scrollTo(0, 0));
      await expect.poll(async () => (await drawnIds(page))[0]).not.toBe(top);
      await expect(page.getByText("Loading earlier messages…")).toHaveCount(0);
      tops.push((await drawnIds(page))[0]!);
      if (round % 2 === 0) {
        const sent = await call(bob.token, "POST", `/api/projects/${projectId}/messages`, { text: `Meanwhile ${round}` });
        posted.push((sent.body.data as { id: string }).id);
      }
    }
    await expect(first).toBeAttached();
    // Each page brought older ones.
    const order = (id: string) => Number(id.replace("cached-", ""));
    expect(tops.map(order)).toEqual([...tops.map(order)].sort((a, b) => b - a));
    // Nothing older: the top stays as it is, with no note.
    await list.evaluate((el) => el.scrollTo(0, 0));
    await framesDrawn(page);
    await expect(page.getByText("Loading earlier messages…")).toHaveCount(0);
    expect((await drawnIds(page))[0]).toBe("cached-0");

    // Down to the bottom again, a little less than a screen at a time.
    const seen: string[] = [];
    for (let step = 0; step < 1000; step++) {
      joinDrawn(seen, await drawnIds(page));
      const atEnd = await list.evaluate((el) => el.scrollHeight - el.scrollTop - el.clientHeight < 1);
      if (atEnd && seen.at(-1) === posted.at(-1)) break;
      await list.evaluate((el) => el.scrollBy(0, el.clientHeight * 0.7));
      await framesDrawn(page);
    }
    expect(seen).toEqual([...Array.from({ length: kWholeChat }, (_, i) => `cached-${i}`), ...posted]);
  });
}
