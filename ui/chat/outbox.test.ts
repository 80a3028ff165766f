import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { authStore } from "../session/authStore.ts";
import { settingsStore } from "../platform/settingsStore.ts";
import { defaultSettings } from "../platform/appSettings.ts";
import { fakeRealtime, type FakeChannel, type FakeRealtime } from "../test/fakeRealtime.ts";
import { fakeService, type FakeService, type RecordedRequest, type Reply } from "../test/fakeService.ts";
import type { ChatMessage } from "./chatTypes.ts";
import { contactFromServer, contactsStore } from "./contactsStore.ts";
import { messagesStore } from "./messagesStore.ts";
import { deleteMessage, deliverMessage, kGiveUpAfterMs, resetOutbox, retryMessage, retryWaitingNow } from "./outbox.ts";
import { kSendTimeLimitMs } from "./messageApi.ts";

const base = "https://api.test";
const channelName = "tovanix:project:p1";
const route = "POST /api/projects/p1/messages";
const stored = (req: RecordedRequest): Reply => ({ status: 201, body: { data: { ...(req.body as object), projectId: "p1" } } });
const noReply: Reply = "no-reply";

let svc: FakeService;
let rt: FakeRealtime;
let tries: number[];

const own = (id: string, over: Partial<ChatMessage> = {}): ChatMessage => ({
  id,
  conversationId: "p1",
  sender: "me",
  senderName: "ann",
  text: `text of ${id}`,
  timestamp: "2024-05-01T10:00:00.000Z",
  status: "sending",
  executionMode: "auto",
  attachments: [],
  ...over,
});
const find = (id: string): ChatMessage | undefined => messagesStore.getState().messages.p1?.find((m) => m.id === id);
const stateOf = (id: string) => {
  const m = find(id);
  return m ? { status: m.status, waiting: m.waitingForConnection === true } : null;
};
const posts = () => svc.requests.filter((r) => r.method === "POST");

// Answers each try with the next reply of the list, the last one ever after.
function answers(...replies: Reply[]): void {
  svc.reply(route, (req) => {
    tries.push(Date.now());
    const r = replies[Math.min(tries.length - 1, replies.length - 1)]!;
    return r === "no-reply" || r.status !== 201 ? r : stored(req);
  });
}

function send(message: ChatMessage): void {
  messagesStore.getState().addMessage(message);
  deliverMessage("p1", message.id, { realtime: () => rt });
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  svc = fakeService();
  rt = fakeRealtime();
  tries = [];
  authStore.getState().setAuth("tok", "u1", "ann");
  settingsStore.getState().setSettings({ ...defaultSettings(), apiBaseUrl: base });
  contactsStore.setState({ contacts: new Map([["p1", contactFromServer({ id: "p1", name: "Alpha", role: "member", ablyChannelName: channelName }, undefined)]]) });
  messagesStore.setState({ messages: {} });
});

afterEach(() => {
  resetOutbox();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("a send that fails", () => {
  it.each<{ name: string; reply: Reply; status: ChatMessage["status"]; waiting: boolean }>([
    { name: "with no reply at all waits for the connection", reply: noReply, status: "sending", waiting: true },
    { name: "with a server error fails at once", reply: { status: 503, body: { error: "down for maintenance" } }, status: "error", waiting: false },
    { name: "with a refusal fails at once", reply: { status: 400, body: { error: { code: "VALIDATION", message: "text must not be empty" } } }, status: "error", waiting: false },
    { name: "with an id taken by someone else fails at once", reply: { status: 409, body: { error: "A message with this id already exists" } }, status: "error", waiting: false },
    { name: "with a success that carries no message fails at once", reply: { status: 200, text: "" }, status: "error", waiting: false },
  ])("$name", async ({ reply, status, waiting }) => {
    answers(reply);
    send(own("m1"));
    await vi.advanceTimersByTimeAsync(0);
    expect(stateOf("m1")).toEqual({ status, waiting });
    // A failure with a reply is never tried again by itself.
    await vi.advanceTimersByTimeAsync(60_000);
    expect(posts().length > 1).toBe(waiting);
  });
});

describe("a message waiting for the connection", () => {
  it("is sent again by itself, with the same id and body, and ends sent", async () => {
    answers(noReply, noReply, noReply, { status: 201 });
    send(own("m1", { parentMessageId: "m0" }));
    await vi.advanceTimersByTimeAsync(1000 + 2000);
    expect(posts()).toHaveLength(3);
    expect(stateOf("m1")).toEqual({ status: "sending", waiting: true });
    await vi.advanceTimersByTimeAsync(4000);
    expect(stateOf("m1")).toEqual({ status: "sent", waiting: false });
    expect(posts().map((r) => r.body)).toEqual(Array(4).fill({ id: "m1", type: "message", text: "text of m1", parentMessageId: "m0" }));
    await vi.advanceTimersByTimeAsync(60_000);
    expect(posts()).toHaveLength(4);
  });

  it("is tried at once when the connection comes back, not at the end of its wait", async () => {
    answers(noReply, noReply, { status: 201 });
    send(own("m1"));
    await vi.advanceTimersByTimeAsync(1000);
    expect(posts()).toHaveLength(2);
    retryWaitingNow();
    await vi.advanceTimersByTimeAsync(0);
    expect(posts()).toHaveLength(3);
    expect(stateOf("m1")?.status).toBe("sent");
  });

  it("is tried a few seconds apart at most, and given up ten minutes after the first try", async () => {
    answers(noReply);
    const started = Date.now();
    send(own("m1"));
    await vi.advanceTimersByTimeAsync(kGiveUpAfterMs - 1);
    expect(stateOf("m1")).toEqual({ status: "sending", waiting: true });
    await vi.advanceTimersByTimeAsync(1);
    expect(stateOf("m1")).toEqual({ status: "error", waiting: false });
    const gaps = tries.slice(1).map((t, i) => t - tries[i]!);
    expect(gaps.slice(0, 4)).toEqual([1000, 2000, 4000, 5000]);
    expect(Math.max(...gaps)).toBe(5000);
    expect(tries.at(-1)! - started).toBe(kGiveUpAfterMs);
    const count = posts().length;
    await vi.advanceTimersByTimeAsync(kGiveUpAfterMs);
    expect(posts()).toHaveLength(count);
  });

  it("is given up on a try that hangs, sent again with the same id, and failed ten minutes after the first try", async () => {
    const signals: AbortSignal[] = [];
    const bodies: unknown[] = [];
    vi.stubGlobal("fetch", (_url: string, init: RequestInit) => {
      tries.push(Date.now());
      bodies.push(JSON.parse(init.body as string));
      if (init.signal) signals.push(init.signal);
      return new Promise<Response>(() => {});
    });
    send(own("m1"));
    await vi.advanceTimersByTimeAsync(kSendTimeLimitMs - 1);
    expect(stateOf("m1")).toEqual({ status: "sending", waiting: false });
    await vi.advanceTimersByTimeAsync(1);
    expect(stateOf("m1")).toEqual({ status: "sending", waiting: true });
    expect(signals[0]?.aborted).toBe(true);
    await vi.advanceTimersByTimeAsync(1000);
    expect(tries).toEqual([0, kSendTimeLimitMs + 1000].map((t) => t + tries[0]!));
    await vi.advanceTimersByTimeAsync(kGiveUpAfterMs - kSendTimeLimitMs - 1001);
    expect(stateOf("m1")).toEqual({ status: "sending", waiting: true });
    await vi.advanceTimersByTimeAsync(kSendTimeLimitMs);
    expect(stateOf("m1")).toEqual({ status: "error", waiting: false });
    expect(new Set(bodies.map((b) => JSON.stringify(b)))).toEqual(new Set([JSON.stringify({ id: "m1", type: "message", text: "text of m1" })]));
    const count = tries.length;
    await vi.advanceTimersByTimeAsync(kGiveUpAfterMs);
    expect(tries).toHaveLength(count);
  });

  it("is not sent again once the service's publication of it arrived (the first reply was lost)", async () => {
    answers(noReply, { status: 201 });
    send(own("m1"));
    await vi.advanceTimersByTimeAsync(0);
    messagesStore.getState().upsertMessage("p1", { id: "m1", status: "done" });
    await vi.advanceTimersByTimeAsync(60_000);
    expect(posts()).toHaveLength(1);
    expect(messagesStore.getState().messages.p1).toHaveLength(1);
    expect(find("m1")?.status).toBe("done");
  });

  it("stops when the user deletes it", async () => {
    answers(noReply);
    send(own("m1"));
    await vi.advanceTimersByTimeAsync(0);
    deleteMessage("p1", "m1");
    await vi.advanceTimersByTimeAsync(60_000);
    expect(posts()).toHaveLength(1);
    expect(messagesStore.getState().messages.p1).toEqual([]);
  });
});

describe("Retry and Delete of a failed message", () => {
  it("Retry sends it again with the same id, sending meanwhile, and a stored answer ends it sent", async () => {
    let answer: (r: Response) => void = () => {};
    vi.stubGlobal("fetch", (_url: string, init: RequestInit) => {
      tries.push(Date.now());
      expect(JSON.parse(init.body as string)).toMatchObject({ id: "m1" });
      return new Promise<Response>((resolve) => (answer = resolve));
    });
    messagesStore.getState().addMessage(own("m1", { status: "error" }));
    retryMessage("p1", "m1", { realtime: () => rt });
    expect(stateOf("m1")).toEqual({ status: "sending", waiting: false });
    // The service already held it (the first reply was lost): it answers the
    // stored message again.
    answer(new Response(JSON.stringify({ data: { id: "m1", projectId: "p1" } }), { status: 200 }));
    await vi.advanceTimersByTimeAsync(0);
    expect(stateOf("m1")).toEqual({ status: "sent", waiting: false });
    expect(tries).toHaveLength(1);
    expect(messagesStore.getState().messages.p1).toHaveLength(1);
  });

  it("Retry that gets no reply waits for the connection again", async () => {
    answers(noReply, { status: 201 });
    messagesStore.getState().addMessage(own("m1", { status: "error" }));
    retryMessage("p1", "m1", { realtime: () => rt });
    await vi.advanceTimersByTimeAsync(0);
    expect(stateOf("m1")).toEqual({ status: "sending", waiting: true });
    await vi.advanceTimersByTimeAsync(1000);
    expect(stateOf("m1")?.status).toBe("sent");
  });

  it("Retry of a plan-mode message with a file publishes its hint again before storing, and links the file after", async () => {
    const file = { id: "a1", filename: "a.txt", mimeType: "text/plain", fileSize: 3, blobUrl: "k" };
    const order: string[] = [];
    const ch = rt.channel(channelName) as FakeChannel;
    ch.publishResult = () => {
      order.push("hint");
      return Promise.resolve();
    };
    svc.reply(route, (req) => {
      order.push("store");
      return stored(req);
    });
    svc.reply("PATCH /api/projects/p1/attachments/a1", () => {
      order.push("link");
      return { status: 200, body: { data: file } };
    });
    messagesStore.getState().addMessage(own("m1", { status: "error", executionMode: "plan", attachments: [file] }));
    retryMessage("p1", "m1", { realtime: () => rt });
    await vi.advanceTimersByTimeAsync(0);
    expect(order).toEqual(["hint", "store", "link"]);
    expect(ch.published[0]?.data).toEqual({ type: "meta", from: "u1", fromUsername: "ann", projectId: "p1", text: "", messageId: "m1", executionMode: "plan", attachments: [file] });
    expect(stateOf("m1")?.status).toBe("sent");
  });

  it("Retry of a plan-mode message waits while its hint cannot be published, and stores nothing meanwhile", async () => {
    answers({ status: 201 });
    const ch = rt.channel(channelName) as FakeChannel;
    let realtimeUp = false;
    ch.publishResult = () => (realtimeUp ? Promise.resolve() : Promise.reject(new Error("disconnected")));
    messagesStore.getState().addMessage(own("m1", { status: "error", executionMode: "plan" }));
    retryMessage("p1", "m1", { realtime: () => rt });
    await vi.advanceTimersByTimeAsync(10_000);
    expect(stateOf("m1")).toEqual({ status: "sending", waiting: true });
    expect(posts()).toEqual([]);
    realtimeUp = true;
    retryWaitingNow();
    await vi.advanceTimersByTimeAsync(5000);
    expect(posts()).toHaveLength(1);
    expect(stateOf("m1")?.status).toBe("sent");
  });

  it("Retry is ignored for a message that is not an own failed one", async () => {
    answers({ status: 201 });
    messagesStore.getState().addMessage(own("mine", { status: "done" }));
    messagesStore.getState().addMessage(own("theirs", { sender: "them", status: "error" }));
    retryMessage("p1", "mine");
    retryMessage("p1", "theirs");
    retryMessage("p1", "unknown");
    await vi.advanceTimersByTimeAsync(10_000);
    expect(posts()).toEqual([]);
    expect(stateOf("theirs")?.status).toBe("error");
  });

  it("Delete takes a failed message out of the list", () => {
    messagesStore.getState().addMessage(own("m0", { status: "done" }));
    messagesStore.getState().addMessage(own("m1", { status: "error" }));
    deleteMessage("p1", "m1");
    expect(messagesStore.getState().messages.p1?.map((m) => m.id)).toEqual(["m0"]);
  });
});
