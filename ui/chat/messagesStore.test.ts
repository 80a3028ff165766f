import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ChatMessage } from "./chatTypes.ts";
import { kKeptPerChat, kMaxMessagesPerChat, messagesStore } from "./messagesStore.ts";
import { flushChatCacheSave, readChatCache } from "./chatCache.ts";
import { resetChatHistory } from "./chatHistory.ts";
import { at, many, msg, range, storedHistory } from "./chatHistoryFakes.ts";

const ids = () => (messagesStore.getState().messages.p1 ?? []).map((m) => m.id);
const storedCache = () => JSON.parse(localStorage.getItem("tovanix:chat_messages") ?? "null") as unknown;

beforeEach(() => {
  vi.useFakeTimers();
  resetChatHistory();
  messagesStore.setState({ messages: {} });
});
afterEach(() => {
  vi.useRealTimers();
});

describe("mergeServerMessages", () => {
  const known = [msg("a", "2024-05-01T10:00:00Z"), msg("b", "2024-05-01T10:02:00Z", { moderationStatus: "visible" })];

  it("leaves the store untouched when nothing is new or changed", () => {
    messagesStore.setState({ messages: { p1: known } });
    const before = messagesStore.getState().messages;
    // A local absent moderation status counts as visible.
    messagesStore.getState().mergeServerMessages("p1", [msg("a", "2024-05-01T10:00:00Z", { moderationStatus: "visible", text: "edited" }), msg("b", "2024-05-01T10:02:00Z")]);
    expect(messagesStore.getState().messages).toBe(before);
    vi.advanceTimersByTime(1000);
    expect(storedCache()).toBeNull();
  });

  it("changes only the moderation status of a newly hidden message", () => {
    messagesStore.setState({ messages: { p1: known } });
    messagesStore.getState().mergeServerMessages("p1", [msg("a", "2024-05-01T10:00:00Z", { moderationStatus: "hidden", text: "server text" })]);
    expect(messagesStore.getState().messages.p1).toEqual([{ ...known[0], moderationStatus: "hidden" }, known[1]]);
  });

  it("adds new messages in time order, new ones first at equal times", () => {
    messagesStore.setState({ messages: { p1: known } });
    messagesStore.getState().mergeServerMessages("p1", [msg("c", "2024-05-01T10:02:00Z"), msg("z", "2024-05-01T09:00:00Z"), msg("a", "2024-05-01T10:00:00Z")]);
    expect(ids()).toEqual(["z", "a", "c", "b"]);
  });

  it("settles own messages not yet confirmed that the service holds, and only those", () => {
    const t = "2024-05-01T10:00:00Z";
    messagesStore.setState({
      messages: {
        p1: [
          msg("failed", t, { sender: "me", status: "error" }),
          msg("waiting", t, { sender: "me", status: "sending", waitingForConnection: true }),
          msg("unsent", t, { sender: "me", status: "error" }),
          msg("agentFailed", t, { agentId: "ag1", status: "error" }),
        ],
      },
    });
    messagesStore.getState().mergeServerMessages("p1", [msg("failed", t, { sender: "me" }), msg("waiting", t, { sender: "me" }), msg("agentFailed", t, { agentId: "ag1", status: "error" })]);
    expect(messagesStore.getState().messages.p1!.map((m) => [m.id, m.status, m.waitingForConnection ?? null])).toEqual([
      ["failed", "done", false],
      ["waiting", "done", false],
      ["unsent", "error", null],
      ["agentFailed", "error", null],
    ]);
  });
});

describe("removeMessage", () => {
  it("removes one message from the list and the cache, and ignores an unknown id", async () => {
    const store = messagesStore.getState();
    store.addMessage(msg("a", "2024-05-01T10:00:00Z"));
    store.addMessage(msg("b", "2024-05-01T10:01:00Z", { sender: "me", status: "error" }));
    store.removeMessage("p1", "b");
    const before = messagesStore.getState().messages;
    store.removeMessage("p1", "nope");
    store.removeMessage("p9", "a");
    expect(messagesStore.getState().messages).toBe(before);
    expect(ids()).toEqual(["a"]);
    await vi.advanceTimersByTimeAsync(1000);
    expect(await readChatCache()).toEqual({ p1: [msg("a", "2024-05-01T10:00:00Z")] });
  });
});

describe("the newest window of a chat", () => {
  // Everything kept of the chat, oldest first: its stored history, then the list.
  const wholeChat = async (): Promise<string[]> => [...(await storedHistory("p1")).map((m) => m.id), ...ids()];

  it("keeps the newest messages of a chat receiving far more, and every one that fell off in its history, in order", async () => {
    const store = messagesStore.getState();
    store.loadMessages({ p1: many(0, 10), p2: [msg("x", at(0), { conversationId: "p2" })] });
    // A reply still streaming and an own message still sending are looked up
    // by their writers: they stay however much arrives after them.
    const between = new Date(Date.parse(at(9)) + 500).toISOString();
    store.addMessage(msg("long-reply", between, { status: "streaming", text: "" }));
    store.addMessage(msg("unsent", between, { sender: "me", status: "sending", waitingForConnection: true }));

    // Live traffic, streamed replies and history loads, all past the window.
    let next = 10;
    for (let round = 0; round < 20; round++) {
      for (let i = 0; i < 48; i++) store.addMessage(msg(`m${next}`, at(next++)));
      store.upsertMessage("p1", { ...msg(`m${next}`, at(next++)), status: "streaming" });
      store.appendChunk("p1", `m${next - 1}`, " more");
      store.markDone("p1", `m${next - 1}`);
      store.mergeServerMessages("p1", many(next++, 1));
      store.appendChunk("p1", "long-reply", ".");
      expect(ids().length).toBeLessThanOrEqual(kKeptPerChat + 2);
    }
    expect(ids().slice(0, 2)).toEqual(["long-reply", "unsent"]);
    expect(ids().slice(2)).toEqual(range(next - kKeptPerChat, next));
    expect(messagesStore.getState().messages.p1![0]!.text).toBe(".".repeat(20));
    expect(messagesStore.getState().messages.p2).toHaveLength(1);

    // Finished and sent, they fall off with the next message.
    store.markDone("p1", "long-reply");
    store.updateStatus("p1", "unsent", "sent");
    store.addMessage(msg(`m${next}`, at(next++)));
    expect(ids()).toEqual(range(next - kKeptPerChat, next));

    await flushChatCacheSave();
    const whole = await wholeChat();
    expect(whole.filter((id) => id.startsWith("m"))).toEqual(range(0, next));
    expect(whole).toHaveLength(next + 2);
    expect(whole.indexOf("long-reply")).toBe(10);
    expect((storedCache() as Record<string, ChatMessage[]>).p1!.map((m) => m.id)).toEqual(ids());
  });

  it("holds what a reader scrolled up to, and goes back to the newest once released", async () => {
    const store = messagesStore.getState();
    store.loadMessages({ p1: many(0, kKeptPerChat) });
    store.holdWindow("p1");
    for (let i = 0; i < 150; i++) store.addMessage(msg(`m${kKeptPerChat + i}`, at(kKeptPerChat + i)));
    expect(ids()).toEqual(range(0, kKeptPerChat + 150));

    store.releaseWindow("p1");
    expect(ids()).toEqual(range(150, kKeptPerChat + 150));
    await flushChatCacheSave();
    expect(await wholeChat()).toEqual(range(0, kKeptPerChat + 150));
    // Released twice, or with nothing beyond the window: nothing changes.
    const before = messagesStore.getState().messages;
    store.releaseWindow("p1");
    expect(messagesStore.getState().messages).toBe(before);
  });

  it("moves the older messages of a cache written before the window into their history, once", async () => {
    const total = kMaxMessagesPerChat - kKeptPerChat;
    const store = messagesStore.getState();
    store.loadMessages({ p1: many(0, total), p2: [msg("x", at(0), { conversationId: "p2" })] });
    expect(ids()).toEqual(range(total - kKeptPerChat, total));
    // The smaller map is written back without waiting for a change.
    await vi.advanceTimersByTimeAsync(1000);
    expect(await wholeChat()).toEqual(range(0, total));
    const cached = (storedCache() as Record<string, ChatMessage[]>).p1!;
    expect(cached.map((m) => m.id)).toEqual(ids());

    // The next start reads the smaller map: nothing moves, nothing doubles.
    store.loadMessages(await readChatCache());
    await flushChatCacheSave();
    expect(await wholeChat()).toEqual(range(0, total));
  });
});

describe("the chat cache", () => {
  it("writes a second after the last change, without unfinished replies, and own unsent messages as failed", async () => {
    const store = messagesStore.getState();
    store.addMessage(msg("done", "2024-05-01T10:00:00Z"));
    vi.advanceTimersByTime(900);
    store.addMessage(msg("sending", "2024-05-01T10:01:00Z", { sender: "me", status: "sending" }));
    store.addMessage(msg("waiting", "2024-05-01T10:01:30Z", { sender: "me", status: "sending", waitingForConnection: true }));
    store.addMessage(msg("streaming", "2024-05-01T10:02:00Z", { status: "streaming" }));
    store.addMessage(msg("sent", "2024-05-01T10:03:00Z", { sender: "me", status: "sent", waitingForConnection: false }));
    vi.advanceTimersByTime(999);
    expect(storedCache()).toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(ids()).toEqual(["done", "sending", "waiting", "streaming", "sent"]);
    expect(await readChatCache()).toEqual({
      p1: [
        msg("done", "2024-05-01T10:00:00Z"),
        msg("sending", "2024-05-01T10:01:00Z", { sender: "me", status: "error" }),
        msg("waiting", "2024-05-01T10:01:30Z", { sender: "me", status: "error" }),
        msg("sent", "2024-05-01T10:03:00Z", { sender: "me", status: "sent" }),
      ],
    });
  });

  it("writes a pending save at once when the page goes away, and only once", async () => {
    messagesStore.getState().addMessage(msg("done", "2024-05-01T10:00:00Z"));
    messagesStore.getState().addMessage(msg("streaming", "2024-05-01T10:01:00Z", { status: "streaming" }));
    await flushChatCacheSave();
    expect(storedCache()).toEqual({ p1: [msg("done", "2024-05-01T10:00:00Z")] });
    localStorage.removeItem("tovanix:chat_messages");
    await vi.advanceTimersByTimeAsync(1000);
    expect(storedCache()).toBeNull();
  });

  it("reads an unreadable cache as empty", async () => {
    localStorage.setItem("tovanix:chat_messages", JSON.stringify(["not", "a", "map"]));
    expect(await readChatCache()).toEqual({});
  });
});
