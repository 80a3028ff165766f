import { beforeEach, describe, expect, it } from "vitest";
import { MessageApiError } from "../api/errorExtraction.ts";
import { fakeService, type FakeService } from "../test/fakeService.ts";
import { fetchMessages, persistMessage } from "./messageApi.ts";
import { storedMessage } from "../test/serverMessage.ts";

const base = "https://api.test";
const stored = storedMessage;

let svc: FakeService;
beforeEach(() => {
  svc = fakeService();
});

describe("fetchMessages", () => {
  it("asks for the latest messages with the token and converts them", async () => {
    svc.reply("GET /api/projects/p1/messages", { status: 200, body: { data: [stored, { ...stored, id: "m2", senderId: "u2", type: "error" }] } });
    const list = await fetchMessages(base, "tok", "p1", "u1", 50);
    expect(svc.requests[0]).toMatchObject({ url: `${base}/api/projects/p1/messages?limit=50`, headers: { Authorization: "Bearer tok" } });
    expect(list.map((m) => [m.id, m.sender, m.status])).toEqual([
      ["m1", "me", "done"],
      ["m2", "them", "error"],
    ]);
  });

  it("fails with the status and the first 200 characters of the body", async () => {
    svc.reply("GET /api/projects/p1/messages", { status: 503, text: "x".repeat(250) });
    await expect(fetchMessages(base, "tok", "p1", "u1", 50)).rejects.toThrow(`fetchMessages 503: ${"x".repeat(200)}`);
  });
});

describe("persistMessage", () => {
  it("posts only the fields given and returns the stored record", async () => {
    svc.reply("POST /api/projects/p1/messages", { status: 201, body: { data: stored } });
    const result = await persistMessage(base, "tok", "p1", { id: "m1", type: "message", text: "hi" });
    expect(result).toEqual(stored);
    expect(svc.requests[0]?.body).toEqual({ id: "m1", type: "message", text: "hi" });
    expect(svc.requests[0]?.headers.Authorization).toBe("Bearer tok");
  });

  it.each([
    [{ status: 400, body: { error: { code: "TOO_LONG", message: "Message too long" } } }, 400, "Message too long (TOO_LONG)"],
    [{ status: 403, body: { error: "Not a member" } }, 403, "Not a member"],
    [{ status: 502, text: "" }, 502, "HTTP 502"],
  ])("fails with a MessageApiError carrying the detail (%#)", async (reply, status, detail) => {
    svc.reply("POST /api/projects/p1/messages", reply);
    const failure = await persistMessage(base, "tok", "p1", { text: "hi" }).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(MessageApiError);
    expect(failure).toMatchObject({ status, detail });
  });
});
