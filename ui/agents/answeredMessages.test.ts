import { beforeEach, describe, expect, it } from "vitest";
import { claimTurn, forgetClaimedTurns, kMaxClaimedTurns } from "./answeredMessages.ts";
import { localAgent } from "../test/localAgent.ts";

describe("claimed turns", () => {
  const agent = localAgent({ projectId: "p1", agentName: "Coder" });
  beforeEach(() => forgetClaimedTurns());

  it("hands each message's turn on once, per agent", () => {
    const other = localAgent({ projectId: "p1", agentName: "Writer" });
    expect(claimTurn([], agent, "Coder", "m1")).toBe(true);
    expect(claimTurn([], agent, "Coder", "m1")).toBe(false);
    expect(claimTurn([], other, "Writer", "m1")).toBe(true);
  });

  it("stays within its bound on a window left open for days, letting the oldest go first", () => {
    const total = kMaxClaimedTurns * 3;
    for (let i = 0; i < total; i++) expect(claimTurn([], agent, "Coder", `m${i}`)).toBe(true);
    // The newest turns are still held, the oldest were let go.
    expect(claimTurn([], agent, "Coder", `m${total - kMaxClaimedTurns}`)).toBe(false);
    expect(claimTurn([], agent, "Coder", `m${total - 1}`)).toBe(false);
    expect(claimTurn([], agent, "Coder", "m0")).toBe(true);
  });
});
