// A member writing from Chromium: a page per project, each watching when the
// first line of each reply is painted, how long its composer is closed while
// replies stream, and typing mentions as a person does (one at a time, again
// when the field did not take them, Enter again once the field opens).
import type { BrowserContext, Page } from "@playwright/test";
import { openApp } from "../../support/app.ts";
import type { Account } from "../../support/service.ts";

// The check is polled on a timer rather than on animation frames, so that it
// does not depend on the browser drawing the page.
const kPollMs = 100;

interface Watch {
  soakArrived: Record<string, number>;
  soakInList: Record<string, number>;
  soakPainted: Record<string, number>;
  soakStreaming: Record<string, { text: string; since: number }>;
  soakLongestHold: number;
  soakClosedMs: number;
  soakWatchedMs: number;
  soakLongTasks: number[];
  soakFrameWaits: number[];
}

// Runs in the page: `pattern` picks a reply's tag out of its text.
const watchReplies = (pattern: string): void => {
  const w = window as unknown as Watch;
  const firstLine = new RegExp(pattern);
  w.soakPainted = {};
  w.soakInList = {};
  w.soakStreaming = {};
  w.soakLongestHold = 0;
  w.soakClosedMs = 0;
  w.soakWatchedMs = 0;
  // The page's own pace: its tasks that held the main thread past 50 ms, and
  // how long a frame asked for took to come.
  w.soakLongTasks = [];
  w.soakFrameWaits = [];
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) w.soakLongTasks.push(e.duration);
  }).observe({ type: "longtask", buffered: true });
  setInterval(() => {
    const asked = performance.now();
    requestAnimationFrame(() => w.soakFrameWaits.push(performance.now() - asked));
  }, 97);
  const seen = new Set<string>();
  const check = (): void => {
    for (const row of Array.from(document.querySelectorAll<HTMLElement>(".bubble-row"))) {
      if (row.classList.contains("other")) {
        const id = row.dataset.messageId ?? "";
        const held = w.soakStreaming[id];
        if (held) w.soakLongestHold = Math.max(w.soakLongestHold, Date.now() - held.since);
        if (row.dataset.status !== "streaming") delete w.soakStreaming[id];
        else w.soakStreaming[id] = { text: row.textContent ?? "", since: held?.since ?? Date.now() };
      }
      const m = firstLine.exec(row.textContent ?? "");
      if (!m || seen.has(m[1]!)) continue;
      const tag = m[1]!;
      seen.add(tag);
      w.soakInList[tag] = performance.timeOrigin + performance.now();
      requestAnimationFrame(() => requestAnimationFrame(() => (w.soakPainted[tag] = performance.timeOrigin + performance.now())));
    }
  };
  new MutationObserver(check).observe(document.body, { childList: true, subtree: true, characterData: true, attributes: true, attributeFilter: ["data-status"] });
  // The composer's closed share: sampled, since it closes and opens with every reply.
  let last = Date.now();
  setInterval(() => {
    const now = Date.now();
    w.soakWatchedMs += now - last;
    if (document.querySelector<HTMLTextAreaElement>('textarea[aria-label="Message"]')?.disabled) w.soakClosedMs += now - last;
    last = now;
  }, 250);
};

// Runs in the page before its scripts: notes when each reply's first line
// reached the page's main thread on a socket, to tell the page's own share of
// the time from the channel's.
const stampSockets = (pattern: string): void => {
  const w = window as unknown as Watch;
  w.soakArrived = {};
  const firstLine = new RegExp(pattern, "g");
  const decoder = new TextDecoder();
  const Native = window.WebSocket;
  window.WebSocket = class extends Native {
    constructor(url: string | URL, protocols?: string | string[]) {
      super(url, protocols);
      this.addEventListener("message", (e: MessageEvent) => {
        const at = performance.timeOrigin + performance.now();
        const text = typeof e.data === "string" ? e.data : e.data instanceof ArrayBuffer ? decoder.decode(e.data) : "";
        for (const m of text.matchAll(firstLine)) w.soakArrived[m[1]!] ??= at;
      });
    }
  };
};

export interface PageMember {
  who: Account;
  name: string;
  // Types the text into the project's page and presses Enter; resolves with
  // the moment Enter was taken, or rejects when the page never took it.
  post(projectId: string, text: string): Promise<number>;
  painted(projectId: string, tag: string): Promise<number | undefined>;
  // When the reply's first line came to the page on its socket, and when its list held it.
  arrived(projectId: string, tag: string): Promise<{ arrived?: number; inList?: number }>;
  // Whether a reply holding the text is shown as still being written.
  streaming(projectId: string, text: string): Promise<boolean>;
  // Per project: the composer's closed share of the time watched, and the longest one reply held it.
  composer(): Promise<{ projectId: string; closedShare: number; longestHoldMs: number }[]>;
  // Per project: the page's tasks over 50 ms, and the waits for a frame, in ms.
  pace(): Promise<{ projectId: string; longTasks: number[]; frameWaits: number[] }[]>;
  // Texts typed again because the field did not take them, and of those, how many with the field closed.
  retyped: { all: number; closed: number };
}

// Each project's page opens in a window of its own (`newWindow`): a page that
// is another page's background tab is drawn about once a second, which no
// reader looking at it would see.
export async function pageMember(newWindow: () => Promise<BrowserContext>, name: string, who: Account, projects: { id: string; agents: number }[], firstLine: RegExp): Promise<PageMember> {
  const pages = new Map<string, Page>();
  for (const p of projects) {
    const context = await newWindow();
    await context.addInitScript(stampSockets, firstLine.source);
    const page = await openApp(context, who, `/app#chat/${p.id}`);
    await page.locator(".chat-header .chat-status").filter({ hasText: `${p.agents} agent` }).waitFor({ timeout: 120_000 });
    await page.evaluate(watchReplies, firstLine.source);
    pages.set(p.id, page);
  }
  const queues = new Map<string, Promise<unknown>>();
  const retyped = { all: 0, closed: 0 };

  const type = async (page: Page, text: string): Promise<number> => {
    const field = page.getByRole("textbox", { name: "Message" });
    // The field may close between the check that it is open and the typing
    // (another reply starts streaming): then the text never arrives, as it
    // would not for a person, who types it again.
    for (;;) {
      await field.fill(text);
      const now = await field.evaluate((el: HTMLTextAreaElement) => ({ value: el.value, closed: el.disabled }));
      if (now.value === text) break;
      retyped.all++;
      if (now.closed) retyped.closed++;
    }
    // Enter is not taken while the field is closed (a reply streams in the
    // project) or within the send cooldown: the text stays, as it would for a
    // person, who presses Enter again once the field opens.
    for (let tries = 0; tries <= 30; tries++) {
      const open = await page
        .waitForFunction(() => {
          const send = document.querySelector<HTMLButtonElement>('button[aria-label="Send message"]');
          return Boolean(send && !send.disabled);
        }, null, { timeout: 120_000, polling: kPollMs })
        .then(() => true, () => false);
      if (!open) {
        const streaming = await page.evaluate(() => (window as unknown as Watch).soakStreaming);
        const held = Object.entries(streaming).map(([id, r]) => `${id} "${r.text.slice(0, 80)}" for ${Math.round((Date.now() - r.since) / 1000)} s`);
        throw new Error(`Send stayed off for 2 minutes; replies shown as being written: ${held.join("; ") || "none in view"}`);
      }
      const pressed = Date.now();
      await field.press("Enter");
      const taken = await page
        .waitForFunction(() => document.querySelector<HTMLTextAreaElement>('textarea[aria-label="Message"]')?.value === "", null, { timeout: 10_000, polling: kPollMs })
        .then(() => true, () => false);
      if (taken) return pressed;
    }
    throw new Error("the composer never took the message");
  };

  return {
    who,
    name,
    post: (projectId, text) => {
      const page = pages.get(projectId)!;
      // One message at a time per page, as one person types.
      const next = (queues.get(projectId) ?? Promise.resolve()).then(() => type(page, text));
      queues.set(projectId, next.catch(() => undefined));
      return next;
    },
    painted: (projectId, tag) => pages.get(projectId)!.evaluate((t) => (window as unknown as Watch).soakPainted[t], tag),
    arrived: (projectId, tag) =>
      pages.get(projectId)!.evaluate((t) => {
        const w = window as unknown as Watch;
        return { arrived: w.soakArrived[t], inList: w.soakInList[t] };
      }, tag),
    streaming: (projectId, text) => pages.get(projectId)!.evaluate((t) => Object.values((window as unknown as Watch).soakStreaming).some((r) => r.text.includes(t)), text),
    composer: () =>
      Promise.all(
        [...pages.entries()].map(async ([projectId, page]) => {
          const w = await page.evaluate(() => {
            const x = window as unknown as Watch;
            return { closed: x.soakClosedMs, watched: x.soakWatchedMs, longest: x.soakLongestHold };
          });
          return { projectId, closedShare: w.watched > 0 ? w.closed / w.watched : 0, longestHoldMs: w.longest };
        }),
      ),
    pace: () =>
      Promise.all(
        [...pages.entries()].map(async ([projectId, page]) => ({
          projectId,
          ...(await page.evaluate(() => {
            const x = window as unknown as Watch;
            return { longTasks: x.soakLongTasks, frameWaits: x.soakFrameWaits };
          })),
        })),
      ),
    retyped,
  };
}
