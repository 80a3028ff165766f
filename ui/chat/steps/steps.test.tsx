import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { fakeRealtime, type FakeChannel } from "../../test/fakeRealtime.ts";
import type { AgentStepEvent } from "../../platform/hostEvents.ts";
import { stepsStore } from "./stepsStore.ts";
import { messagesStore } from "../messagesStore.ts";
import { readStepMessage } from "./readStepMessage.ts";
import { createStepRelay } from "./stepRelay.ts";
import { handleStepMessage } from "./stepChannel.ts";
import { AgentSteps } from "./AgentSteps.tsx";
import { formatDuration, formatElapsed } from "./stepTime.ts";
import type { AgentStep } from "./stepTypes.ts";

const t0 = Date.parse("2026-05-01T12:00:00.000Z");
const step = (stepId: string, label: string, status: AgentStep["status"], startedAt: number, endedAt?: number): AgentStep => ({
  stepId,
  kind: "run",
  label,
  status,
  startedAt,
  ...(endedAt !== undefined ? { endedAt } : {}),
});
const turn = (id = "r1") => stepsStore.getState().turns[id];
const apply = (s: AgentStep, id = "r1") => stepsStore.getState().applyStep("p1", id, s);

beforeEach(() => stepsStore.getState().clear());
afterEach(() => vi.useRealTimers());

describe("the steps of a turn", () => {
  it("keeps steps in the order they began, and an ended step never runs again", () => {
    apply(step("s1", "Reading a", "started", t0));
    apply(step("s2", "Running b", "started", t0 + 1000));
    apply(step("s1", "Reading a", "succeeded", t0, t0 + 2000));
    // The channel delivers s1's start again (a rewind, a late copy).
    apply(step("s1", "Reading a", "started", t0));
    expect(turn()!.steps.map((s) => [s.stepId, s.status])).toEqual([
      ["s1", "succeeded"],
      ["s2", "started"],
    ]);
  });

  it("changes nothing for a repeated change", () => {
    apply(step("s1", "Reading a", "started", t0));
    const before = stepsStore.getState().turns;
    apply(step("s1", "Reading a", "started", t0));
    expect(stepsStore.getState().turns).toBe(before);
  });

  it("keeps the newest turns and counts the steps of a very long one", async () => {
    const { kTurnsKept, kStepsKeptPerTurn } = await import("./stepsStore.ts");
    for (let i = 0; i < kTurnsKept + 5; i++) apply(step("s1", "x", "started", t0), `turn-${i}`);
    expect(Object.keys(stepsStore.getState().turns)).toHaveLength(kTurnsKept);
    expect(turn("turn-0")).toBeUndefined();
    for (let i = 0; i < kStepsKeptPerTurn + 7; i++) apply(step(`s${i}`, "x", "succeeded", t0, t0), "long");
    expect(turn("long")!.steps).toHaveLength(kStepsKeptPerTurn);
    expect(turn("long")!.dropped).toBe(7);
  });
});

describe("step changes from the channel", () => {
  const valid = { projectId: "p1", messageId: "r1", stepId: "s1", kind: "read", label: "Reading a", status: "started", startedAt: t0 };

  it("reads only well-formed changes of a known kind and status", () => {
    expect(readStepMessage(valid)).toEqual(valid);
    for (const bad of [
      null,
      "text",
      [valid],
      { ...valid, kind: "delete-everything" },
      { ...valid, status: "done" },
      { ...valid, stepId: "" },
      { ...valid, stepId: "x".repeat(65) },
      { ...valid, label: 42 },
      { ...valid, startedAt: "noon" },
      { ...valid, startedAt: Number.NaN },
      { ...valid, messageId: undefined },
    ]) {
      expect(readStepMessage(bad)).toBeNull();
    }
    expect(readStepMessage({ ...valid, label: "y".repeat(5000) })!.label).toHaveLength(200);
    expect(readStepMessage({ ...valid, endedAt: -1 })).not.toHaveProperty("endedAt");
  });

  it("applies another member's changes, and skips its own and other projects'", async () => {
    const message = (connectionId: string, data: object) => ({ name: "agent-step", connectionId, clientId: "u2", data });
    handleStepMessage("p1", message("own", valid), "own");
    handleStepMessage("p1", message("theirs", { ...valid, projectId: "p2" }), "own");
    expect(turn()).toBeUndefined();
    handleStepMessage("p1", message("theirs", valid), "own");
    await vi.waitFor(() => expect(turn()?.steps).toEqual([{ stepId: "s1", kind: "read", label: "Reading a", status: "started", startedAt: t0 }]));
  });

  it("skips changes for a reply already final here, as the channel replays them after a reload", async () => {
    const reply = { id: "r2", conversationId: "p1", sender: "them" as const, senderName: "Helper", text: "Done.", timestamp: new Date(t0).toISOString(), status: "done" as const };
    messagesStore.setState({ messages: { p1: [reply] } });
    handleStepMessage("p1", { name: "agent-step", connectionId: "theirs", data: { ...valid, messageId: "r2" } }, "own");
    expect(turn("r2")).toBeUndefined();
    messagesStore.setState({ messages: { p1: [{ ...reply, status: "streaming" }] } });
    handleStepMessage("p1", { name: "agent-step", connectionId: "theirs", data: { ...valid, messageId: "r2" } }, "own");
    // Drawn at the pace of the text.
    await vi.waitFor(() => expect(turn("r2")?.steps).toHaveLength(1));
  });
});

describe("the hosting machine's relay", () => {
  it("shows each host step here and publishes it once on the channel, stamped with its times", () => {
    vi.useFakeTimers();
    const channel = fakeRealtime().channel("tovanix:project:p1") as FakeChannel;
    let now = t0;
    const relay = createStepRelay({ channel, projectId: "p1", messageId: "r1", from: "u1", agentName: "Helper" }, () => now);
    const host = (stepId: string, status: AgentStepEvent["status"]): AgentStepEvent => ({ responseId: "r1", stepId, kind: "read", label: "Reading a", status });
    relay(host("s1", "started"));
    now += 1500;
    relay(host("s1", "succeeded"));
    now += 10;
    relay(host("s2", "failed")); // reported only once it ended
    expect(channel.published.map((p) => p.name)).toEqual(["agent-step", "agent-step", "agent-step"]);
    expect(channel.published.map((p) => p.data)).toEqual([
      { stepId: "s1", kind: "read", label: "Reading a", status: "started", startedAt: t0, projectId: "p1", messageId: "r1", from: "u1", agentName: "Helper" },
      { stepId: "s1", kind: "read", label: "Reading a", status: "succeeded", startedAt: t0, endedAt: t0 + 1500, projectId: "p1", messageId: "r1", from: "u1", agentName: "Helper" },
      { stepId: "s2", kind: "read", label: "Reading a", status: "failed", startedAt: t0 + 1510, endedAt: t0 + 1510, projectId: "p1", messageId: "r1", from: "u1", agentName: "Helper" },
    ]);
    // Shown here at the pace of the text: the last change 200 ms after the one before.
    expect(turn()!.steps.map((s) => s.status)).toEqual(["succeeded"]);
    vi.advanceTimersByTime(200);
    expect(turn()!.steps.map((s) => s.status)).toEqual(["succeeded", "failed"]);
  });
});

describe("AgentSteps", () => {
  it("shows the running step with its time under a short trail of the steps done", () => {
    vi.useFakeTimers({ now: t0 + 12_000 });
    apply(step("s1", "Reading src/a.ts", "succeeded", t0, t0 + 1000));
    apply(step("s2", "Searching for 'retry'", "succeeded", t0 + 1000, t0 + 2000));
    apply(step("s3", "Running npm test", "failed", t0 + 2000, t0 + 3000));
    apply(step("s4", "Editing README.md", "succeeded", t0 + 3000, t0 + 4000));
    apply(step("s5", "Running npm test", "started", t0 + 4000));
    render(<AgentSteps messageId="r1" streaming />);
    const trail = screen.getByRole("list", { name: "Steps done" });
    expect([...trail.querySelectorAll("li")].map((li) => li.textContent)).toEqual(["✓Searching for 'retry'", "✗Running npm test", "✓Editing README.md"]);
    expect(screen.getByRole("status")).toHaveTextContent("Running npm test8 s");
    act(() => void vi.advanceTimersByTime(2000));
    expect(screen.getByRole("status")).toHaveTextContent("Running npm test10 s");
  });

  it("folds a finished turn into one line that opens the list", async () => {
    apply(step("s1", "Reading a", "succeeded", t0, t0 + 1000));
    apply(step("s2", "Running b", "failed", t0 + 1000, t0 + 170_000));
    render(<AgentSteps messageId="r1" streaming={false} />);
    const line = screen.getByRole("button", { name: "2 steps · 3 min" });
    expect(screen.queryByRole("list")).toBeNull();
    await userEvent.click(line);
    expect(line).toHaveAttribute("aria-expanded", "true");
    expect([...screen.getByRole("list", { name: "Steps" }).querySelectorAll("li")].map((li) => li.textContent)).toEqual(["✓Reading a1 s", "✗Running b3 min"]);
  });

  it("draws nothing for a reply without steps", () => {
    const { container } = render(<AgentSteps messageId="none" streaming />);
    expect(container).toBeEmptyDOMElement();
  });

  it("says durations the way people do", () => {
    expect([0, 12_400, 65_000, 120_000].map(formatElapsed)).toEqual(["0 s", "12 s", "1 min 5 s", "2 min"]);
    expect([40_000, 170_000, 4_800_000, 7_200_000].map(formatDuration)).toEqual(["40 s", "3 min", "1 h 20 min", "2 h"]);
  });
});
