// A post's new moderation status, stored in the message from the answer, or
// as asked for where the answer does not say.
import { beforeEach, describe, expect, it } from "vitest";
import { fakeService, type FakeService } from "../test/fakeService.ts";
import { authStore } from "../session/authStore.ts";
import { settingsStore } from "../platform/settingsStore.ts";
import { defaultSettings } from "../platform/appSettings.ts";
import { messagesStore } from "../chat/messagesStore.ts";
import type { ModerationStatus } from "../chat/chatTypes.ts";
import { deleteOwnPost, setPostStatus } from "./postApi.ts";

let svc: FakeService;
const kPath = "/api/projects/p1/messages/m1";
const statusOfM1 = () => messagesStore.getState().messages.p1?.find((m) => m.id === "m1")?.moderationStatus;

beforeEach(() => {
  svc = fakeService();
  settingsStore.getState().setSettings({ ...defaultSettings(), apiBaseUrl: "https://api.test" });
  authStore.getState().setAuth("tok", "u1", "ann");
  messagesStore.setState({ messages: { p1: [{ id: "m1", conversationId: "p1", sender: "them", senderName: "Bot", text: "post", timestamp: "2024-05-01T10:00:00Z", status: "done" }] } });
});

describe("a post's moderation status", () => {
  const cases: { name: string; act: () => Promise<unknown>; route: string; answer: unknown; stored: ModerationStatus }[] = [
    { name: "a deletion answered without a status", act: () => deleteOwnPost("p1", "m1"), route: `DELETE ${kPath}`, answer: { data: { id: "m1" } }, stored: "removed" },
    { name: "a deletion answered with one", act: () => deleteOwnPost("p1", "m1"), route: `DELETE ${kPath}`, answer: { data: { moderationStatus: "removed" } }, stored: "removed" },
    { name: "hiding answered without a status", act: () => setPostStatus("p1", "m1", "hidden"), route: `PATCH ${kPath}`, answer: { data: { id: "m1" } }, stored: "hidden" },
    { name: "removal answered with an empty body", act: () => setPostStatus("p1", "m1", "removed"), route: `PATCH ${kPath}`, answer: {}, stored: "removed" },
    { name: "hiding answered with the status the service chose", act: () => setPostStatus("p1", "m1", "hidden"), route: `PATCH ${kPath}`, answer: { data: { moderationStatus: "removed" } }, stored: "removed" },
  ];
  it.each(cases)("$name: $stored", async ({ act, route, answer, stored }) => {
    svc.reply(route, { status: 200, body: answer });
    await act();
    expect(statusOfM1()).toBe(stored);
  });
});
