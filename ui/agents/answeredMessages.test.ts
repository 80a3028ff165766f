import { beforeEach, describe, expect, it } from "vitest";
import { claimTurn, claimedMessages, forgetClaimedTurns, kClaimedMessagesPerProject, turnClaimed } from "./answeredMessages.ts";
import { localAgent } from "../test/localAgent.ts";

describe("claimed turns", () => {
  const agent = localAgent({ projectId: "p1", agentName: "Coder" });
  beforeEach(() => forgetClaimedTurns());

  it("hands each message's turn on once, per agent", () => {
    const other = localAgent({ projectId: "p1", agentName: "Writer" });
    expect(claimTurn([], agent, "Coder", "m1")).toBe(true);
    expect(claimTurn([], agent, "Coder", "m1")).toBe(false);
    expect(claimTurn([], other, "Writer", "m1")).toBe(true);
    expect(claimedMessages("p1")).toBe(1);
  });

  it("keeps the newest messages' claims of each project on a window left open for days, whatever the other projects do", () => {
    const quiet = localAgent({ projectId: "quiet", agentName: "Coder" });
    const writer = localAgent({ projectId: "p1", agentName: "Writer" });
    expect(claimTurn([], quiet, "Coder", "q1")).toBe(true);
    const total = kClaimedMessagesPerProject * 3;
    for (let i = 0; i < total; i++) {
      expect(claimTurn([], agent, "Coder", `m${i}`)).toBe(true);
      expect(claimTurn([], writer, "Writer", `m${i}`)).toBe(true);
    }
    expect(claimedMessages("p1")).toBe(kClaimedMessagesPerProject);
    // The newest messages are still held, for every agent that took them; the oldest were let go.
    for (const id of [`m${total - kClaimedMessagesPerProject}`, `m${total - 1}`]) {
      expect(turnClaimed(agent, id)).toBe(true);
      expect(claimTurn([], writer, "Writer", id)).toBe(false);
    }
    expect(claimTurn([], agent, "Coder", "m0")).toBe(true);
    // A busy project never pushes out a quiet one's claim.
    expect(claimTurn([], quiet, "Coder", "q1")).toBe(false);
  });
});
