import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ChatMessage } from "./chatTypes.ts";
import { kMaxMessagesPerChat, messagesStore } from "./messagesStore.ts";
import { flushChatCacheSave, readChatCache } from "./chatCache.ts";

const msg = (id: string, timestamp: string, patch: Partial<ChatMessage> = {}): ChatMessage => ({
  id,
  conversationId: "p1",
  sender: "them",
  senderName: "Bea",
  text: id,
  timestamp,
  status: "done",
  ...patch,
});
const ids = () => (messagesStore.getState().messages.p1 ?? []).map((m) => m.id);
const storedCache = () => JSON.parse(localStorage.getItem("tovanix:chat_messages") ?? "null") as unknown;

beforeEach(() => {
  vi.useFakeTimers();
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

describe("the history kept per chat", () => {
  const at = (i: number): string => new Date(Date.UTC(2024, 4, 1) + i * 1000).toISOString();
  const many = (from: number, count: number): ChatMessage[] => Array.from({ length: count }, (_, i) => msg(`m${from + i}`, at(from + i)));

  it("keeps the newest messages of a chat receiving far more than it holds, in the store and its cache", async () => {
    const store = messagesStore.getState();
    // An older cache holding twice the bound, another chat beside it.
    store.loadMessages({ p1: many(0, 2 * kMaxMessagesPerChat), p2: [msg("x", at(0), { conversationId: "p2" })] });
    expect(ids()).toHaveLength(kMaxMessagesPerChat);
    expect(ids()[0]).toBe(`m${kMaxMessagesPerChat}`);

    // Live traffic, streamed replies and history loads, all past the bound.
    let next = 2 * kMaxMessagesPerChat;
    for (let round = 0; round < kMaxMessagesPerChat; round += 50) {
      for (let i = 0; i < 48; i++) store.addMessage(msg(`m${next}`, at(next++)));
      store.upsertMessage("p1", { ...msg(`m${next}`, at(next++)), status: "streaming" });
      store.appendChunk("p1", `m${next - 1}`, " more");
      store.markDone("p1", `m${next - 1}`);
      store.mergeServerMessages("p1", many(next++, 1));
      expect(ids().length).toBeLessThanOrEqual(kMaxMessagesPerChat);
    }
    expect(ids()).toHaveLength(kMaxMessagesPerChat);
    expect(ids().at(-1)).toBe(`m${next - 1}`);
    expect(ids()[0]).toBe(`m${next - kMaxMessagesPerChat}`);
    expect(messagesStore.getState().messages.p2).toHaveLength(1);

    await flushChatCacheSave();
    const cached = storedCache() as Record<string, ChatMessage[]>;
    expect(cached.p1).toHaveLength(kMaxMessagesPerChat);
    expect(cached.p1!.at(-1)!.id).toBe(`m${next - 1}`);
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
