import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { kKeptPerChat, messagesStore } from "./messagesStore.ts";
import { flushChatCacheSave } from "./chatCache.ts";
import { resetChatHistory } from "./chatHistory.ts";
import { kEarlierPage, loadEarlierMessages, type EarlierOutcome } from "./earlierMessages.ts";
import { at, many, msg, range } from "./chatHistoryFakes.ts";

const ids = (): string[] => (messagesStore.getState().messages.p1 ?? []).map((m) => m.id);
const kCached = 1000;

// Reads back until nothing older is kept, a new message arriving after each
// page; the outcomes in order.
async function readToTheTop(next: { n: number }): Promise<EarlierOutcome[]> {
  const outcomes: EarlierOutcome[] = [];
  for (let i = 0; i < 20; i++) {
    const outcome = await loadEarlierMessages("p1");
    outcomes.push(outcome);
    if (outcome === "none") break;
    messagesStore.getState().addMessage(msg(`m${next.n}`, at(next.n++)));
  }
  return outcomes;
}

beforeEach(async () => {
  vi.useFakeTimers();
  resetChatHistory();
  messagesStore.setState({ messages: {} });
  // 1,000 cached: the newest 300 in the list, the rest in the history.
  messagesStore.getState().loadMessages({ p1: many(0, kCached) });
  await flushChatCacheSave();
});
afterEach(() => {
  messagesStore.getState().releaseWindow("p1");
  vi.useRealTimers();
});

describe("reading earlier messages back", () => {
  it("brings the whole chat back a page at a time, in order, none missing or doubled, while new ones arrive", async () => {
    const next = { n: kCached };
    const outcomes = await readToTheTop(next);
    const pages = Math.ceil((kCached - kKeptPerChat) / kEarlierPage);
    expect(outcomes).toEqual([...Array<EarlierOutcome>(pages).fill("loaded"), "none"]);
    expect(ids()).toEqual(range(0, next.n));

    // Back at the bottom the list keeps its newest; read back again, the
    // messages that fell off a second time come back once, in order.
    messagesStore.getState().releaseWindow("p1");
    expect(ids()).toEqual(range(next.n - kKeptPerChat, next.n));
    await flushChatCacheSave();
    await readToTheTop(next);
    expect(ids()).toEqual(range(0, next.n));
  });

  it("drops a page whose list changed at its top meanwhile, and the next read joins it", async () => {
    messagesStore.getState().holdWindow("p1");
    messagesStore.getState().addMessage(msg(`m${kCached}`, at(kCached)));
    const reading = loadEarlierMessages("p1");
    // The reader went back to the bottom before the page came: one fell off.
    messagesStore.getState().releaseWindow("p1");
    expect(await reading).toBe("moved");
    expect(ids()).toEqual(range(kCached + 1 - kKeptPerChat, kCached + 1));

    expect(await loadEarlierMessages("p1")).toBe("loaded");
    expect(ids()).toEqual(range(kCached + 1 - kKeptPerChat - kEarlierPage, kCached + 1));
  });

  it("finds nothing older in a chat that never outgrew its window", async () => {
    messagesStore.getState().clearConversation("p1");
    messagesStore.getState().loadMessages({ p1: many(0, 5) });
    expect(await loadEarlierMessages("p1")).toBe("none");
    expect(ids()).toEqual(range(0, 5));
  });
});
