import { describe, expect, it } from "vitest";
import type { ServerMessage } from "./chatTypes.ts";
import { toChatMessage } from "./serverMessage.ts";
import { storedMessage } from "../test/serverMessage.ts";

const base: ServerMessage = storedMessage;

describe("toChatMessage", () => {
  it("converts the plain record of the signed-in user", () => {
    expect(toChatMessage(base, "u1")).toEqual({
      id: "m1",
      conversationId: "p1",
      sender: "me",
      senderName: "Ann",
      text: "hi",
      timestamp: "2024-05-01T10:00:00.000Z",
      status: "done",
      moderationStatus: "visible",
    });
  });

  it.each([
    ["another user", { senderId: "u2" }, "u1", { sender: "them" }],
    ["no one signed in", {}, null, { sender: "them" }],
    ["an agent under the user's id", { senderType: "agent", senderAgentId: "a1" }, "u1", { sender: "them", agentId: "a1" }],
    ["an api sender", { senderType: "api" }, "u1", { sender: "them" }],
    ["an error", { type: "error" }, "u1", { status: "error" }],
    ["a response", { type: "response" }, "u1", { status: "done" }],
    ["a reply", { parentMessageId: "m0" }, "u1", { parentMessageId: "m0" }],
  ] as const)("%s", (_name, patch, userId, expected) => {
    const message = toChatMessage({ ...base, ...patch } as ServerMessage, userId);
    expect(message).toMatchObject(expected);
    if (!("agentId" in expected)) expect(message).not.toHaveProperty("agentId");
    if (!("parentMessageId" in expected)) expect(message).not.toHaveProperty("parentMessageId");
  });
});
