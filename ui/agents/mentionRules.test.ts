import { describe, expect, it } from "vitest";
import type { ChannelMessage, ChatMessage } from "../chat/chatTypes.ts";
import { kMaxChainDepth, mentionsAgent, replyChain, shouldAnswer } from "./mentionRules.ts";

describe("mentionsAgent", () => {
  it.each([
    { text: "@coder please look", name: "Coder", yes: true },
    { text: "hey @CODER, now", name: "coder", yes: true },
    { text: "ping @coder", name: "Coder", yes: true },
    { text: "@coder.", name: "Coder", yes: true },
    { text: "@coders please", name: "Coder", yes: false },
    { text: "@coder2 please", name: "Coder", yes: false },
    { text: "@coder_x please", name: "Coder", yes: false },
    { text: "@coderé please", name: "Coder", yes: false },
    { text: "coder please", name: "Coder", yes: false },
    { text: "@ coder", name: "Coder", yes: false },
    { text: "@code bot go", name: "Code Bot", yes: true },
    { text: "@code \t\n  bot go", name: "Code Bot", yes: true },
    { text: "@codebot go", name: "Code Bot", yes: true },
    { text: "@CodeBot", name: "  Code   Bot  ", yes: true },
    { text: "@code go", name: "Code Bot", yes: false },
    { text: "@codebots go", name: "Code Bot", yes: false },
    { text: "@c++ bot, compile", name: "C++ Bot", yes: true },
    { text: "@cc bot", name: "C++ Bot", yes: false },
    { text: "@a.b", name: "a.b", yes: true },
    { text: "@axb", name: "a.b", yes: false },
    { text: "@(x)|y", name: "(x)|y", yes: true },
    { text: "@y", name: "(x)|y", yes: false },
    { text: "@$[bot]\\ hi", name: "$[bot]\\", yes: true },
    { text: "@", name: "", yes: false },
    { text: "@anything", name: "   ", yes: false },
  ])("$text mentions '$name': $yes", ({ text, name, yes }) => {
    expect(mentionsAgent(text, name)).toBe(yes);
  });
});

describe("shouldAnswer", () => {
  it.each([
    { depth: 0, chain: [], yes: true },
    { depth: kMaxChainDepth - 1, chain: ["other"], yes: true },
    { depth: kMaxChainDepth, chain: [], yes: false },
    { depth: 1, chain: ["coder"], yes: false },
  ])("depth $depth, chain $chain: $yes", ({ depth, chain, yes }) => {
    expect(shouldAnswer("@Coder go", "Coder", depth, chain)).toBe(yes);
  });

  it("does not answer without a mention", () => {
    expect(shouldAnswer("hello", "Coder", 0, [])).toBe(false);
  });
});

// A project list: a person's message p, then replies whose parents are given.
function msg(id: string, senderName: string, opts: Partial<ChatMessage> = {}): ChatMessage {
  return { id, conversationId: "p1", sender: "them", senderName, text: "", timestamp: "2024-01-01T00:00:00Z", status: "done", ...opts };
}
const person = (id: string): ChatMessage => msg(id, "ann", { sender: "me" });
const agentReply = (id: string, name: string, parent?: string): ChatMessage =>
  msg(id, name, { agentId: `id-${name}`, ...(parent ? { parentMessageId: parent } : {}) });
const payloadOf = (m: ChatMessage): ChannelMessage => ({
  type: "response",
  agentName: m.senderName,
  messageId: m.id,
  text: m.text,
  parentMessageId: m.parentMessageId ?? null,
});

describe("replyChain through parent links", () => {
  // p (person) → A's reply r1 mentions B → B's reply r2 mentions A and C →
  // C's reply r3 mentions D.
  const list = [person("p"), agentReply("r1", "A", "p"), agentReply("r2", "B", "r1"), agentReply("r3", "C", "r2")];

  it("A's reply to a person: depth 1, only A in the chain; B answers, A does not answer itself", () => {
    const chain = replyChain(payloadOf(list[1]!), list.slice(0, 2));
    expect(chain).toEqual({ depth: 1, chain: ["a"] });
    expect(shouldAnswer("@A @B", "B", chain.depth, chain.chain)).toBe(true);
    expect(shouldAnswer("@A @B", "A", chain.depth, chain.chain)).toBe(false);
  });

  it("B's reply to A: A is in the chain and does not answer; C answers at depth 2", () => {
    const chain = replyChain(payloadOf(list[2]!), list.slice(0, 3));
    expect(chain).toEqual({ depth: 2, chain: ["b", "a"] });
    expect(shouldAnswer("@A @C", "A", chain.depth, chain.chain)).toBe(false);
    expect(shouldAnswer("@A @C", "C", chain.depth, chain.chain)).toBe(true);
  });

  it("C's reply after A and B reaches depth 3: nobody answers any more", () => {
    const chain = replyChain(payloadOf(list[3]!), list);
    expect(chain).toEqual({ depth: 3, chain: ["c", "b", "a"] });
    expect(shouldAnswer("@D", "D", chain.depth, chain.chain)).toBe(false);
  });

  it("starts with fromUsername when agentName is missing, and names a nameless agent 'agent'", () => {
    const l = [person("p"), msg("r1", "", { agentId: "x", parentMessageId: "p" }), msg("r2", "Helper", { agentId: "y", parentMessageId: "r1" })];
    expect(replyChain({ type: "response", fromUsername: "Helper", parentMessageId: "r1" }, l)).toEqual({ depth: 2, chain: ["helper", "agent"] });
  });

  it("a cycle of parent links ends after 50 steps", () => {
    const cycle = [agentReply("x", "X", "y"), agentReply("y", "Y", "x")];
    expect(replyChain({ type: "response", agentName: "Z", parentMessageId: "x" }, cycle)).toEqual({ depth: 51, chain: ["z", "x", "y"] });
  });

  it("stops at a parent that is not in the list", () => {
    const l = [agentReply("r1", "A", "gone")];
    expect(replyChain({ type: "response", agentName: "B", parentMessageId: "r1" }, l)).toEqual({ depth: 2, chain: ["b", "a"] });
  });
});

describe("replyChain without a known parent", () => {
  it("counts the agent messages at the end of the list, skipping streaming and sending ones", () => {
    const list = [
      agentReply("old", "Old"),
      person("p"),
      agentReply("r1", "A"),
      msg("s", "me", { status: "sending", sender: "me" }),
      agentReply("r2", "B"),
      msg("live", "C", { status: "streaming", agentId: "c" }),
    ];
    expect(replyChain({ type: "response", agentName: "B", parentMessageId: "unknown" }, list)).toEqual({ depth: 2, chain: ["b", "a"] });
  });

  it("is depth 1 at least", () => {
    expect(replyChain({ type: "response", agentName: "A" }, [person("p")])).toEqual({ depth: 1, chain: ["a"] });
    expect(replyChain({ type: "response", agentName: "A" }, [])).toEqual({ depth: 1, chain: ["a"] });
  });
});
