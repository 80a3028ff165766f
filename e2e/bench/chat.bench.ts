// A chat whose cache holds 5,000 messages: how long from picking it in the
// sidebar until its bubbles are painted, and how busy the main thread is
// while another member's agent reply streams in at 20 chunks a second for
// 30 seconds. Prints the figures; asserts nothing about them.
import { test, storeSignIn } from "../support/fixtures.ts";
import { account, sharedProject, webUrl, type Account } from "../support/service.ts";
import type { Browser, BrowserContext, Page } from "@playwright/test";
import { projectRow } from "../support/app.ts";
import { storeCachedChat } from "../support/cachedChat.ts";
import { streamAgentReply } from "../support/realtime.ts";

const kCached = 5000;
// The newest cached message: the chat is drawn once it is.
const kLastId = `cached-${kCached - 1}`;
const kChunksPerSecond = 20;
const kStreamSeconds = 30;
const kFreshPages = 5;
const kReopenings = 5;

interface BenchWindow {
  benchClicks: { startTime: number; duration: number; processingEnd: number }[];
  // When the last cached message came into the page and left it, in turns.
  benchShownAt: number[];
}

// From a real click on the project to the moment the browser presents the
// frame that holds the chat, as the browser's own Event Timing reports it (to
// 8 ms): this counts the compositor's work too, not only the page's.
async function timeOpening(page: Page, projectId: string): Promise<number> {
  const before = await page.evaluate(() => performance.now());
  await projectRow(page, projectId).click();
  // Its entry comes once that frame is presented.
  const click = await page.evaluate(async (since) => {
    const w = window as unknown as BenchWindow;
    for (;;) {
      const found = w.benchClicks.find((c) => c.startTime >= since);
      if (found) return { ...found, shownAt: w.benchShownAt[w.benchShownAt.length - 1] ?? -1 };
      await new Promise((r) => setTimeout(r, 20));
    }
  }, before);
  // The chat must have been drawn while the click was handled, or the next
  // frame would not be the one that shows it.
  if (!(click.shownAt >= before && click.shownAt <= click.processingEnd)) throw new Error("the chat was not drawn while the click was handled");
  return click.duration;
}

// A page of its own (a new renderer, with cold code, font and glyph caches),
// signed in as `who`, with the long chat in its cache and the sidebar shown.
async function freshPage(browser: Browser, who: Account, projectId: string): Promise<{ context: BrowserContext; page: Page }> {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  await page.goto(webUrl("/login"));
  await storeSignIn(page, who);
  await storeCachedChat(page, projectId, who.userId, kCached);
  await page.goto(webUrl("/app"));
  await projectRow(page, projectId).waitFor();
  await page.evaluate((last) => {
    const w = window as unknown as BenchWindow;
    w.benchClicks = [];
    w.benchShownAt = [];
    new PerformanceObserver((list) => {
      for (const e of list.getEntries() as PerformanceEventTiming[]) if (e.name === "click") w.benchClicks.push({ startTime: e.startTime, duration: e.duration, processingEnd: e.processingEnd });
    }).observe({ type: "event", durationThreshold: 16 } as PerformanceObserverInit);
    new MutationObserver(() => {
      const shown = document.querySelector(`[data-message-id="${last}"]`) !== null;
      if (shown !== w.benchShownAt.length % 2 > 0) w.benchShownAt.push(performance.now());
    }).observe(document.body, { childList: true, subtree: true });
  }, kLastId);
  return { context, page };
}

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;

test("a 5,000-message chat: first paint and streaming load", async ({ browser }) => {
  const ann = await account("ann");
  const bob = await account("bob");
  const projectId = await sharedProject(ann, bob, "Long chat");
  const elsewhereId = await sharedProject(ann, bob, "Elsewhere");

  // A chat's first opening in a page pays for work done once per page; one
  // such opening alone varies by tens of ms, so it is timed in several fresh
  // pages. The first of them also pays once for the browser's own start.
  const firstOpenings: number[] = [];
  for (let i = 0; i < kFreshPages - 1; i++) {
    const fresh = await freshPage(browser, ann, projectId);
    firstOpenings.push(await timeOpening(fresh.page, projectId));
    await fresh.context.close();
  }
  const { context, page } = await freshPage(browser, ann, projectId);
  firstOpenings.push(await timeOpening(page, projectId));
  // Then the same chat again and again in that page, from another project.
  const reopenings: number[] = [];
  for (let i = 0; i < kReopenings; i++) {
    await projectRow(page, elsewhereId).click();
    await page.locator(`[data-message-id="${kLastId}"]`).waitFor({ state: "detached" });
    reopenings.push(await timeOpening(page, projectId));
  }

  // Compositor layers with the chat open: each is rastered and stored on its
  // own, so they should not grow with the bubbles on screen.
  const cdp = await context.newCDPSession(page);
  const layerTree = new Promise<number>((resolve) => cdp.once("LayerTree.layerTreeDidChange", (e) => resolve(e.layers?.length ?? 0)));
  await cdp.send("LayerTree.enable");
  const layers = await layerTree;
  await cdp.send("LayerTree.disable");
  const bubblesShown = await page.locator(".bubble").count();

  // Bob's desktop streams a reply of his agent into the channel.
  const reply = await streamAgentReply(bob, projectId, "Helper");
  await page.locator(`[data-message-id="${reply.replyId}"]`).waitFor();

  await cdp.send("Performance.enable");
  // Seconds the main thread spent on tasks, and on script, layout and style.
  const metrics = async () => Object.fromEntries((await cdp.send("Performance.getMetrics")).metrics.map((m) => [m.name, m.value]));
  const before = await metrics();
  const started = Date.now();
  const total = kChunksPerSecond * kStreamSeconds;
  for (let i = 0; i < total; i++) {
    const due = started + (i * 1000) / kChunksPerSecond;
    const wait = due - Date.now();
    if (wait > 0) await new Promise((r) => setTimeout(r, wait));
    void reply.chunk(`word${i} `);
  }
  await new Promise((r) => setTimeout(r, 1000 / kChunksPerSecond));
  const elapsed = (Date.now() - started) / 1000;
  const after = await metrics();
  const spent = (name: string) => (after[name] ?? 0) - (before[name] ?? 0);
  const busy = spent("TaskDuration");
  // Chunks are drawn in batches: give the last batch its turn before counting.
  const bubble = page.locator(`[data-message-id="${reply.replyId}"]`);
  await bubble.filter({ hasText: `word${total - 1}` }).waitFor({ timeout: 5_000 }).catch(() => undefined);
  const shown = await bubble.innerText();
  reply.close();
  await context.close();

  const arrived = (shown.match(/word\d+/g) ?? []).length;
  console.log(
    `chat bench: first paint of a ${kCached}-message cached chat, opened first in a fresh page: median ${median(firstOpenings).toFixed(0)} ms of ${kFreshPages} pages (${firstOpenings.map((ms) => ms.toFixed(0)).join(", ")}; the first in a fresh browser); opened again: median ${median(reopenings).toFixed(0)} ms of ${kReopenings} (target under 150 ms)`,
  );
  console.log(`chat bench: ${layers} compositor layers with the chat open and ${bubblesShown} bubbles drawn`);
  console.log(
    `chat bench: main thread busy ${((busy / elapsed) * 100).toFixed(1)} % while ${kChunksPerSecond} chunks/s streamed for ${elapsed.toFixed(0)} s (target under 10 %); ${arrived}/${total} chunks shown`,
  );
  console.log(`chat bench: of which script ${spent("ScriptDuration").toFixed(1)} s, layout ${spent("LayoutDuration").toFixed(1)} s, style ${spent("RecalcStyleDuration").toFixed(1)} s; the rest is paint and the browser's own work`);
});
