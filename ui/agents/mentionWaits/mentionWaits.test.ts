import { describe, expect, it } from "vitest";
import type { ChatMessage } from "../../chat/chatTypes.ts";
import { knownAgents, mentionWaits, waitText, type WaitInputs } from "./mentionWaits.ts";

const now = Date.parse("2026-12-18T12:00:00Z");
const mention = (text: string, extra: Partial<ChatMessage> = {}): ChatMessage => ({
  id: "m1",
  conversationId: "p1",
  sender: "them",
  senderName: "cat",
  text,
  timestamp: new Date(now - 60_000).toISOString(),
  status: "done",
  ...extra,
});

const inputs = (over: Partial<WaitInputs> = {}): WaitInputs => ({
  replies: [],
  online: [],
  known: knownAgents({ scout: { agentName: "Scout", machineName: "bob-laptop", online: false, lastSeen: now - 180_000 } }, ["Builder"]),
  notices: [],
  now,
  ...over,
});

const texts = (message: ChatMessage, over: Partial<WaitInputs> = {}): string[] => mentionWaits(message, inputs(over)).map((w) => waitText(w, (at) => `${(now - at) / 60_000} min ago`));

describe("what a mention waits for", () => {
  it.each([
    ["an agent seen going offline, with its machine and when", mention("@Scout check the docs"), {}, ["@Scout is offline (bob-laptop, last seen 3 min ago). It will answer when its host is back."]],
    ["an agent known only from its messages", mention("@builder go"), {}, ["@Builder is offline. It will answer when its host is back."]],
    ["the host's approval, also while the agent is online", mention("@Scout hi"), { online: ["Scout"], notices: [{ agentName: "Scout", hostName: "bob", machineName: "bob-laptop" }] }, ["Waiting for bob to allow @Scout on bob-laptop."]],
    ["nothing while the agent is online and about to start", mention("@Scout hi"), { online: ["Scout"] }, []],
    ["nothing once the reply streams (or is final)", mention("@Scout hi"), { replies: ["Scout"] }, []],
    ["nothing once it answered 'Not run'", mention("@Scout hi"), { notices: [{ agentName: "Scout", hostName: "bob" }], replies: ["Scout"] }, []],
    ["nothing for an agent's own message", mention("@Scout hi", { agentId: "a2" }), {}, []],
    ["nothing for a day-old mention", mention("@Scout hi", { timestamp: new Date(now - 25 * 3600_000).toISOString() }), {}, []],
    ["each of two agents", mention("@Scout and @Builder"), { online: ["Builder"], notices: [{ agentName: "Builder", hostName: "ann" }] }, ["@Scout is offline (bob-laptop, last seen 3 min ago). It will answer when its host is back.", "Waiting for ann to allow @Builder on their machine."]],
  ] as const)("%s", (_name, message, over, expected) => {
    expect(texts(message, over)).toEqual(expected);
  });
});
