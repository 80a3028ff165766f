import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ChatMessage } from "./chatTypes.ts";
import { kKeptPerChat, messagesStore } from "./messagesStore.ts";
import { flushChatCacheSave } from "./chatCache.ts";
import { chatHistoryKey, fallOff, kFallOffBatch, kHistoryPerChat, mergeHistory, pendingFallOff, resetChatHistory } from "./chatHistory.ts";
import { at, many, msg, range, storedHistory } from "./chatHistoryFakes.ts";

const idsOf = (list: readonly ChatMessage[]): string[] => list.map((m) => m.id);
const cachedIds = (project: string): string[] => idsOf((JSON.parse(localStorage.getItem("tovanix:chat_messages") ?? "{}") as Record<string, ChatMessage[]>)[project] ?? []);
const historyWrites = (spy: { mock: { calls: unknown[][] } }, project = "p1"): number => spy.mock.calls.filter(([key]) => key === `tovanix:${chatHistoryKey(project)}`).length;

beforeEach(() => {
  vi.useFakeTimers();
  resetChatHistory();
  messagesStore.setState({ messages: {} });
});
afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe("mergeHistory", () => {
  const cases: { what: string; older: ChatMessage[]; newer: ChatMessage[]; expected: string[] }[] = [
    { what: "new messages join after the older ones", older: many(0, 3), newer: many(3, 2), expected: range(0, 5) },
    { what: "a message read back and fallen again stays where it stands", older: many(0, 4), newer: [msg("m1", at(1), { text: "edited" })], expected: range(0, 4) },
    { what: "a message that fell late joins at its time", older: [msg("m0", at(0)), msg("m2", at(2))], newer: [msg("m1", at(1)), msg("m3", at(3))], expected: range(0, 4) },
    { what: "one without a readable time stays after the one before it", older: [msg("m0", at(5)), msg("odd", "not a time"), msg("m1", at(6))], newer: [msg("m2", at(1))], expected: ["m2", "m0", "odd", "m1"] },
  ];
  it.each(cases)("$what", ({ older, newer, expected }) => {
    expect(idsOf(mergeHistory(older, newer))).toEqual(expected);
  });

  it("takes the newer copy of a message in both", () => {
    expect(mergeHistory(many(0, 2), [msg("m1", at(1), { moderationStatus: "hidden" })])[1]!.moderationStatus).toBe("hidden");
  });
});

describe("the history of a chat", () => {
  it("writes what fell off a batch at a time, and keeps it in the chat cache meanwhile", async () => {
    const setItem = vi.spyOn(Storage.prototype, "setItem");
    const store = messagesStore.getState();
    store.loadMessages({ p1: many(0, kKeptPerChat) });
    let next = kKeptPerChat;
    for (let i = 0; i < kFallOffBatch - 1; i++) store.addMessage(msg(`m${next}`, at(next++)));
    await vi.advanceTimersByTimeAsync(1000);
    expect(historyWrites(setItem)).toBe(0);
    // A page killed now still has them, in the list's cache.
    expect(cachedIds("p1")).toEqual(range(0, next));

    store.addMessage(msg(`m${next}`, at(next++)));
    expect(idsOf(await storedHistory("p1"))).toEqual(range(0, kFallOffBatch));
    // A message every 10 ms.
    for (let i = 0; i < 2.5 * kFallOffBatch; i++) {
      store.addMessage(msg(`m${next}`, at(next++)));
      await vi.advanceTimersByTimeAsync(10);
    }
    await storedHistory("p1");
    expect(historyWrites(setItem)).toBe(3);
    expect(pendingFallOff("p1")).toHaveLength(kFallOffBatch / 2);

    // Leaving the page writes the rest, and the list's cache no longer holds it.
    await flushChatCacheSave();
    expect(historyWrites(setItem)).toBe(4);
    expect(idsOf(await storedHistory("p1"))).toEqual(range(0, next - kKeptPerChat));
    expect(cachedIds("p1")).toEqual(range(next - kKeptPerChat, next));
  });

  it("keeps the newest messages of its bound, the oldest dropped", async () => {
    fallOff("p1", many(0, kHistoryPerChat));
    await flushChatCacheSave();
    fallOff("p1", many(kHistoryPerChat, 250));
    await flushChatCacheSave();
    expect(idsOf(await storedHistory("p1"))).toEqual(range(250, kHistoryPerChat + 250));
  });

  it.each([
    ["written", "setItem"],
    ["read", "getItem"],
  ] as const)("keeps a batch that could not be %s for the next one, without losing the stored history", async (_what, method) => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    fallOff("p1", many(0, kFallOffBatch));
    await flushChatCacheSave();
    const key = `tovanix:${chatHistoryKey("p1")}`;
    const real = Storage.prototype[method];
    vi.spyOn(Storage.prototype, method).mockImplementation(function (this: Storage, ...args: [string, string]) {
      if (args[0] === key) throw new Error("disk full");
      return (real as (...a: [string, string]) => string | null).apply(this, args);
    });
    fallOff("p1", many(kFallOffBatch, kFallOffBatch));
    await flushChatCacheSave();
    expect(error).toHaveBeenCalledWith("Failed to save chat history:", expect.any(Error));
    expect(pendingFallOff("p1")).toHaveLength(kFallOffBatch);

    vi.mocked(Storage.prototype[method]).mockRestore();
    await flushChatCacheSave();
    expect(idsOf(await storedHistory("p1"))).toEqual(range(0, 2 * kFallOffBatch));
    expect(pendingFallOff("p1")).toHaveLength(0);
  });

  it("loses a deleted message and a cleared chat, stored or waiting, and keeps the other chats'", async () => {
    const store = messagesStore.getState();
    store.loadMessages({ p1: many(0, kKeptPerChat + kFallOffBatch), p2: many(0, kKeptPerChat + kFallOffBatch, "p2") });
    await storedHistory("p1");
    for (let i = 0; i < 10; i++) store.addMessage(msg(`n${i}`, at(1000 + i)));
    expect(pendingFallOff("p1")).toHaveLength(10);

    // A failed own message the reader brought back and deleted, and one waiting.
    expect(store.prependEarlier("p1", [msg("m5", at(5))], "m110")).toBe(true);
    store.removeMessage("p1", "m5");
    expect(store.prependEarlier("p1", [msg("m105", at(105))], "m110")).toBe(true);
    store.removeMessage("p1", "m105");
    const history = idsOf(await storedHistory("p1"));
    expect(history).toHaveLength(kFallOffBatch - 1);
    expect(history).not.toContain("m5");
    expect(idsOf(pendingFallOff("p1"))).not.toContain("m105");

    store.clearConversation("p1");
    await flushChatCacheSave();
    expect(await storedHistory("p1")).toEqual([]);
    expect(pendingFallOff("p1")).toHaveLength(0);
    expect(await storedHistory("p2")).toHaveLength(kFallOffBatch);
    store.releaseWindow("p1");
  });
});
