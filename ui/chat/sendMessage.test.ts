import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { authStore } from "../session/authStore.ts";
import { settingsStore } from "../platform/settingsStore.ts";
import { defaultSettings } from "../platform/appSettings.ts";
import { fakeRealtime, type FakeChannel, type FakeRealtime } from "../test/fakeRealtime.ts";
import { fakeService, type FakeService } from "../test/fakeService.ts";
import type { ChatMessage } from "./chatTypes.ts";
import { contactFromServer, contactsStore } from "./contactsStore.ts";
import { messagesStore } from "./messagesStore.ts";
import { kNotSignedIn, sendMessage } from "./sendMessage.ts";
import { resetOutbox } from "./outbox.ts";

const base = "https://api.test";
const channelName = "tovanix:project:p1";
const attachment = { id: "a1", filename: "a.txt", mimeType: "text/plain", fileSize: 3, blobUrl: "https://files.test/a" };
const storedReply = (req: { body: unknown }) => ({ status: 201, body: { data: { ...(req.body as object), projectId: "p1" } } });

let svc: FakeService;
let rt: FakeRealtime;
const deps = (client: FakeRealtime | null = rt) => ({ realtime: () => client, newId: () => "m1" });
const list = (): ChatMessage[] => messagesStore.getState().messages.p1 ?? [];
const statusOf = (id: string) => list().find((m) => m.id === id)?.status;

beforeEach(() => {
  svc = fakeService();
  rt = fakeRealtime();
  authStore.getState().setAuth("tok", "u1", "ann");
  settingsStore.getState().setSettings({ ...defaultSettings(), apiBaseUrl: base });
  contactsStore.setState({ contacts: new Map([["p1", contactFromServer({ id: "p1", name: "Alpha", role: "member", ablyChannelName: channelName }, undefined)]]) });
  messagesStore.setState({ messages: {} });
});

afterEach(() => {
  resetOutbox();
  vi.useRealTimers();
});

describe("sendMessage", () => {
  it.each([
    ["no token", () => authStore.setState({ token: null })],
    ["no user id", () => authStore.setState({ userId: null })],
    ["no username", () => authStore.setState({ username: null })],
    ["no base URL", () => settingsStore.getState().setSettings({ ...defaultSettings(), apiBaseUrl: "" })],
    ["no project entry", () => contactsStore.setState({ contacts: new Map() })],
  ])("refuses with %s", async (_name, breakIt) => {
    breakIt();
    expect(await sendMessage("p1", "hi", "auto", [], undefined, deps())).toEqual({ ok: false, error: kNotSignedIn });
    expect(list()).toEqual([]);
    expect(svc.requests).toEqual([]);
  });

  it.each([
    ["plan", [], "Couldn't send in Plan mode — realtime connection unavailable. Please retry."],
    ["plan", [attachment], "Couldn't send in Plan mode — realtime connection unavailable. Please retry."],
    ["auto", [attachment], "Couldn't send with attachments — realtime connection unavailable. Please retry."],
  ] as const)("without a realtime client, refuses %s mode with %j attachments and shows nothing", async (mode, attachments, error) => {
    expect(await sendMessage("p1", "hi", mode, [...attachments], undefined, deps(null))).toEqual({ ok: false, error });
    expect(list()).toEqual([]);
    expect(svc.requests).toEqual([]);
  });

  it("stores a plain message without the realtime client: sending, then sent", async () => {
    svc.reply("POST /api/projects/p1/messages", storedReply);
    const result = await sendMessage("p1", "hello", "auto", [], undefined, deps(null));
    expect(result).toEqual({ ok: true, messageId: "m1" });
    expect(list()).toMatchObject([{ id: "m1", conversationId: "p1", sender: "me", senderName: "ann", text: "hello", status: "sending", executionMode: "auto" }]);
    expect(svc.requests[0]?.body).toEqual({ id: "m1", type: "message", text: "hello" });
    await vi.waitFor(() => expect(statusOf("m1")).toBe("sent"));
  });

  it("publishes the hint before storing, retrying once after 500 ms", async () => {
    vi.useFakeTimers();
    svc.reply("POST /api/projects/p1/messages", storedReply);
    svc.reply("PATCH /api/projects/p1/attachments/a1", { status: 200, body: { data: attachment } });
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const ch = rt.channel(channelName) as FakeChannel;
    let attempts = 0;
    ch.publishResult = () => (++attempts === 1 ? Promise.reject(new Error("detached")) : Promise.resolve());

    const pending = sendMessage("p1", "plan it", "plan", [attachment], undefined, deps());
    await vi.advanceTimersByTimeAsync(499);
    expect(ch.published).toHaveLength(1);
    expect(list()).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(await pending).toEqual({ ok: true, messageId: "m1" });

    expect(warn).toHaveBeenCalledWith("[useAbly] meta publish failed, retrying once:", "detached");
    const meta = { type: "meta", from: "u1", fromUsername: "ann", projectId: "p1", text: "", messageId: "m1", executionMode: "plan", attachments: [attachment] };
    expect(ch.published).toEqual([
      { name: "message", data: meta },
      { name: "message", data: meta },
    ]);
    expect(list()).toMatchObject([{ id: "m1", executionMode: "plan", attachments: [attachment] }]);
    // The attachment is tied to the message once the service holds it.
    await vi.waitFor(() => expect(svc.requests.map((r) => `${r.method} ${r.path}`)).toEqual(["POST /api/projects/p1/messages", "PATCH /api/projects/p1/attachments/a1"]));
    expect(svc.requests[1]?.body).toEqual({ messageId: "m1" });
  });

  it("gives up after the retry times out too, with nothing stored or shown", async () => {
    vi.useFakeTimers();
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const ch = rt.channel(channelName) as FakeChannel;
    ch.publishResult = () => new Promise(() => {});

    const pending = sendMessage("p1", "plan it", "plan", [], undefined, deps());
    await vi.advanceTimersByTimeAsync(5000 + 500 + 5000);
    expect(await pending).toEqual({ ok: false, error: "Couldn't send in Plan mode — realtime connection unavailable. Please retry." });
    expect(warn).toHaveBeenCalledWith("[useAbly] meta publish failed, retrying once:", "publish timed out");
    expect(error).toHaveBeenCalledWith("[useAbly] meta publish failed:", "publish timed out");
    expect(ch.published).toHaveLength(2);
    expect(list()).toEqual([]);
    expect(svc.requests).toEqual([]);
  });

  it("marks the message failed when storing fails", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    svc.reply("POST /api/projects/p1/messages", { status: 500, body: { error: "boom" } });
    expect(await sendMessage("p1", "hello", "auto", [], undefined, deps())).toEqual({ ok: true, messageId: "m1" });
    await vi.waitFor(() => expect(statusOf("m1")).toBe("error"));
    expect(error).toHaveBeenCalledWith("[useAbly] sendMessage failed:", "persistMessage 500: boom");
  });

  it("leaves a message the service already published as done when the reply to storing is lost", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    let answer: (r: Response) => void = () => {};
    vi.stubGlobal("fetch", () => new Promise<Response>((resolve) => (answer = resolve)));
    await sendMessage("p1", "hello", "auto", [], undefined, deps());
    messagesStore.getState().markDone("p1", "m1");
    answer(new Response("", { status: 502 }));
    await new Promise((r) => setTimeout(r, 0));
    expect(statusOf("m1")).toBe("done");
  });

  // The reader may reply to an older message brought back from the history,
  // which falls off the list again once they are back at the bottom.
  it.each([
    ["in the list, by id", true, "m0"],
    ["in the list", true, "message"],
    ["fallen off the list", false, "message"],
  ] as const)("carries the replied-to message's summary and parent id: %s", async (_where, listed, given) => {
    svc.reply("POST /api/projects/p1/messages", storedReply);
    const parent: ChatMessage = { id: "m0", conversationId: "p1", sender: "them", senderName: "", text: "question?", timestamp: "2024-05-01T10:00:00.000Z", status: "done" };
    messagesStore.setState({ messages: { p1: listed ? [parent] : [] } });
    await sendMessage("p1", "answer", "auto", [], given === "m0" ? "m0" : parent, deps());
    expect(list().at(-1)).toMatchObject({ parentMessageId: "m0", parentMessage: { id: "m0", senderName: "Unknown", text: "question?" } });
    expect(svc.requests[0]?.body).toEqual({ id: "m1", type: "message", text: "answer", parentMessageId: "m0" });
  });
});
