import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { fakeRealtime, type FakeChannel } from "../../test/fakeRealtime.ts";
import type { AgentStepEvent } from "../../platform/hostEvents.ts";
import { stepsStore } from "./stepsStore.ts";
import { messagesStore } from "../messagesStore.ts";
import { readStepChanges, readStepMessage } from "./readStepMessage.ts";
import { createStepRelay, kStepPublishIntervalMs } from "./stepRelay.ts";
import { createStepPacer } from "./stepPacer.ts";
import { handleStepMessage } from "./stepChannel.ts";
import { AgentSteps } from "./AgentSteps.tsx";
import { formatDuration, formatElapsed } from "./stepTime.ts";
import { kStepsPerMessage, type AgentStep, type StepsMessage } from "./stepTypes.ts";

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

  it("lets the turns changed least lately go first, but never one whose reply is still being written", async () => {
    const { kTurnsKept } = await import("./stepsStore.ts");
    const reply = (id: string, status: "streaming" | "done") => ({ id, conversationId: "p1", sender: "them" as const, senderName: "Coder", text: "", timestamp: "2026-05-01T12:00:00.000Z", status });
    messagesStore.getState().loadMessages({ p1: [reply("live", "streaming"), reply("ended", "done")] });
    apply(step("s1", "Running the build", "started", t0), "live");
    apply(step("s1", "x", "succeeded", t0, t0), "ended");
    apply(step("s1", "x", "succeeded", t0, t0), "early");
    for (let i = 0; i < kTurnsKept * 5; i++) {
      apply(step("s1", "x", "succeeded", t0, t0), `turn-${i}`);
      // A turn that keeps changing stays.
      if (i % 50 === 0) apply(step(`s${i}`, "x", "succeeded", t0, t0), "early");
    }
    expect(Object.keys(stepsStore.getState().turns)).toHaveLength(kTurnsKept);
    expect(turn("live")!.steps.map((s) => s.label)).toEqual(["Running the build"]);
    expect(turn("early")).toBeDefined();
    expect(turn("ended")).toBeUndefined();
    expect(turn("turn-0")).toBeUndefined();
    messagesStore.getState().loadMessages({});
  });
});

describe("pacing step changes", () => {
  it("applies the first change at once and the latest of each step at the interval, an ended step staying ended", () => {
    vi.useFakeTimers({ now: t0 });
    const applied: string[][] = [];
    const pacer = createStepPacer((_p, _m, steps) => applied.push(steps.map((s) => `${s.stepId} ${s.status}`)), 200);
    pacer.add("p1", "r1", step("s1", "a", "started", t0));
    pacer.add("p1", "r1", step("s2", "b", "started", t0));
    pacer.add("p1", "r1", step("s1", "a", "succeeded", t0, t0 + 5));
    // A late copy of s1's start.
    pacer.add("p1", "r1", step("s1", "a", "started", t0));
    pacer.add("p1", "r1", step("s2", "b", "failed", t0, t0 + 9));
    expect(applied).toEqual([["s1 started"]]);
    vi.advanceTimersByTime(200);
    expect(applied).toEqual([["s1 started"], ["s2 failed", "s1 succeeded"]]);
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

  it("reads a batch of changes, skipping its malformed steps, up to its bound", () => {
    const { projectId, messageId, ...step } = valid;
    const batch = (steps: unknown, over: object = {}) => readStepChanges({ name: "agent-steps", data: { projectId, messageId, steps, ...over } });
    expect(batch([step, { ...step, stepId: "s2", kind: "nuke" }, "junk", { ...step, stepId: "s3", status: "succeeded", endedAt: t0 + 5 }])).toEqual({
      projectId,
      messageId,
      steps: [step, { ...step, stepId: "s3", status: "succeeded", endedAt: t0 + 5 }],
    });
    expect(batch(Array.from({ length: kStepsPerMessage + 10 }, (_, i) => ({ ...step, stepId: `s${i}` })))!.steps).toHaveLength(kStepsPerMessage);
    for (const bad of [batch([]), batch(["junk"]), batch(step), batch([step], { messageId: "" }), readStepChanges({ name: "agent-steps", data: [step] })]) expect(bad).toBeNull();
    expect(readStepChanges({ name: "agent-step", data: valid })).toEqual({ projectId, messageId, steps: [step] });
  });

  it.each([
    { form: "a batch", name: "agent-steps", data: (d: typeof valid) => ({ projectId: d.projectId, messageId: d.messageId, from: "u2", steps: [{ ...d, projectId: undefined, messageId: undefined }] }) },
    { form: "one change, as older hosts publish", name: "agent-step", data: (d: typeof valid) => d },
  ])("applies another member's changes as $form, and skips its own and other projects'", async ({ name, data }) => {
    const message = (connectionId: string, d: typeof valid) => ({ name, connectionId, clientId: "u2", data: data(d) });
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
  // A relay on a fake clock; the channel records each publication's time.
  function hosting() {
    vi.useFakeTimers({ now: t0 });
    const channel = fakeRealtime().channel("tovanix:project:p1") as FakeChannel;
    const publishedAt: number[] = [];
    channel.publishResult = () => {
      publishedAt.push(Date.now());
      return Promise.resolve();
    };
    const relay = createStepRelay({ channel, projectId: "p1", messageId: "r1", from: "u1", agentName: "Helper" });
    const host = (stepId: string, status: AgentStepEvent["status"], label = `Running ${stepId}`) => relay.step({ responseId: "r1", stepId, kind: "run", label, status });
    const batches = () => channel.published.map((p) => p.data as StepsMessage);
    // Every step as published, in order, by id: what members end up with.
    const latest = () => new Map(batches().flatMap((b) => b.steps.map((s) => [s.stepId, s] as const)));
    return { channel, relay, host, publishedAt, batches, latest };
  }

  it("publishes a storm of changes a few times a second, the latest of each step, and the rest when the run ends", () => {
    const h = hosting();
    h.host("long", "started");
    // 40 tool calls a second for 3 s, each ending 10 ms after it began.
    for (let i = 0; i < 120; i++) {
      h.host(`s${i}`, "started");
      vi.advanceTimersByTime(10);
      h.host(`s${i}`, "succeeded");
      vi.advanceTimersByTime(15);
    }
    h.host("long", "failed");
    h.host("last", "started");
    h.relay.flush();

    expect(h.channel.published.every((p) => p.name === "agent-steps")).toBe(true);
    expect(h.publishedAt.length).toBeLessThanOrEqual(3000 / kStepPublishIntervalMs + 2);
    const gaps = h.publishedAt.slice(1, -1).map((t, i) => t - h.publishedAt[i]!);
    expect(Math.min(...gaps)).toBeGreaterThanOrEqual(kStepPublishIntervalMs);
    expect(h.batches()[0]).toMatchObject({ projectId: "p1", messageId: "r1", from: "u1", agentName: "Helper" });
    // Nothing lost, each step last published in its final state...
    const latest = h.latest();
    expect(latest.size).toBe(122);
    expect([...latest.values()].filter((s) => s.status === "succeeded")).toHaveLength(120);
    expect(latest.get("long")).toMatchObject({ status: "failed", startedAt: t0, endedAt: t0 + 3000 });
    expect(latest.get("last")).toMatchObject({ status: "started" });
    // ...and a step that began and ended between two publications goes out once.
    const times = (id: string) => h.batches().flatMap((b) => b.steps).filter((s) => s.stepId === id).length;
    expect(times("s60")).toBe(1);
    expect(latest.get("s60")).toMatchObject({ status: "succeeded", startedAt: t0 + 1500, endedAt: t0 + 1510 });
  });

  it("carries a bounded number of steps a message: the rest follow at the next interval, or at once when the run ends", () => {
    const h = hosting();
    h.host("first", "started");
    const burst = kStepsPerMessage * 2 + 5;
    for (let i = 0; i < burst; i++) h.host(`b${i}`, "succeeded", "x".repeat(5000));
    expect(h.batches()).toHaveLength(1);
    vi.advanceTimersByTime(kStepPublishIntervalMs);
    expect(h.batches().map((b) => b.steps.length)).toEqual([1, kStepsPerMessage]);
    h.relay.flush();
    expect(h.batches().map((b) => b.steps.length)).toEqual([1, kStepsPerMessage, kStepsPerMessage, 5]);
    expect(h.latest().size).toBe(burst + 1);
    expect(Math.max(...h.channel.published.map((p) => JSON.stringify(p.data).length))).toBeLessThan(16 * 1024);
    vi.advanceTimersByTime(10 * kStepPublishIntervalMs);
    expect(h.batches()).toHaveLength(4);
  });

  it("shows each step here at the pace of the text, and what waits at the run's end", () => {
    const h = hosting();
    h.host("s1", "started");
    vi.advanceTimersByTime(1500);
    h.host("s1", "succeeded");
    vi.advanceTimersByTime(10);
    h.host("s2", "failed"); // reported only once it ended
    expect(turn()!.steps.map((s) => s.status)).toEqual(["succeeded"]);
    vi.advanceTimersByTime(200);
    expect(turn()!.steps).toEqual([
      { stepId: "s1", kind: "run", label: "Running s1", status: "succeeded", startedAt: t0, endedAt: t0 + 1500 },
      { stepId: "s2", kind: "run", label: "Running s2", status: "failed", startedAt: t0 + 1510, endedAt: t0 + 1510 },
    ]);
    h.host("s3", "started");
    h.host("s3", "succeeded");
    h.relay.flush();
    expect(turn()!.steps.map((s) => s.status)).toEqual(["succeeded", "failed", "succeeded"]);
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
