import { beforeEach, describe, expect, it } from "vitest";
import { applyTaskEvent, readTaskEvent } from "./taskEvents.ts";
import { countAncestors, parseHandoffs } from "./taskChain.ts";
import { taskRequestFromMessage } from "./taskRequest.ts";
import { taskStore } from "./taskStore.ts";
import type { Task } from "./taskTypes.ts";
import { task } from "./taskFakes.ts";

const event = (type: string, t: Task, extra: Record<string, unknown> = {}) => ({ name: "task", data: { type, projectId: t.projectId, task: t }, ...extra });

describe("task events", () => {
  beforeEach(() => taskStore.setState({ tasks: {} }));

  const apply = (m: ReturnType<typeof event>) => {
    const e = readTaskEvent("p1", m);
    if (e) applyTaskEvent(e);
  };

  it("adds, updates and removes tasks as the service publishes them, newest first and once", () => {
    apply(event("task-created", task("a")));
    apply(event("task-created", task("b")));
    apply(event("task-created", task("b")));
    expect(taskStore.getState().tasks.p1?.map((t) => t.id)).toEqual(["b", "a"]);
    apply(event("task-updated", task("a", { status: "working" })));
    expect(taskStore.getState().tasks.p1?.find((t) => t.id === "a")?.status).toBe("working");
    apply(event("task-deleted", task("b")));
    expect(taskStore.getState().tasks.p1?.map((t) => t.id)).toEqual(["a"]);
  });

  it("keeps a newer copy when the channel replays an older update", () => {
    apply(event("task-created", task("a")));
    apply(event("task-updated", task("a", { status: "completed", updatedAt: "2026-12-01T10:05:00Z" })));
    apply(event("task-updated", task("a", { status: "working", updatedAt: "2026-12-01T10:01:00Z" })));
    expect(taskStore.getState().tasks.p1?.[0]?.status).toBe("completed");
  });

  it.each([
    ["published by a client", event("task-created", task("a"), { clientId: "someone" })],
    ["for another project", event("task-created", task("a", { projectId: "p2" }))],
    ["without a task", { name: "task", data: { type: "task-created", projectId: "p1" } }],
    ["of an unknown type", event("task-exploded", task("a"))],
  ])("ignores an event %s", (_, m) => {
    expect(readTaskEvent("p1", m)).toBeNull();
  });

  it("reads a task event sent under the chat message name", () => {
    expect(readTaskEvent("p1", { name: "message", data: { type: "task-created", projectId: "p1", task: task("a") } })?.task.id).toBe("a");
  });
});

describe("task chains", () => {
  it("finds the follow-up markers in order", () => {
    const text = 'Done. [HANDOFF: @reviewer "Review the patch"] then [HANDOFF:@qa-bot "Run tests"] and [HANDOFF: @bad "no]';
    expect(parseHandoffs(text)).toEqual([
      { agentName: "reviewer", title: "Review the patch" },
      { agentName: "qa-bot", title: "Run tests" },
    ]);
  });

  // A chain t1 <- t2 <- ... <- tN, each the parent of the next.
  const chain = (n: number): Map<string, Task> => {
    const m = new Map<string, Task>();
    for (let i = 1; i <= n; i++) m.set(`t${i}`, task(`t${i}`, { parentTaskId: i > 1 ? `t${i - 1}` : null }));
    return m;
  };

  it.each([
    ["no parent", null, chain(0), 0],
    ["four ancestors", "t4", chain(4), 4],
    ["five ancestors", "t5", chain(5), 5],
    ["seven ancestors, counted up to the limit", "t7", chain(7), 5],
    ["a parent that is not loaded", "gone", chain(0), 1],
  ])("counts %s", (_, parent, tasks, count) => {
    expect(countAncestors({ parentTaskId: parent }, (id) => tasks.get(id))).toBe(count);
  });

  it("titles a task made from a long one-line message with its first 100 characters", () => {
    const text = "x".repeat(300);
    expect(taskRequestFromMessage({ id: "m1", text })).toEqual({ title: "x".repeat(100), description: text, sourceMessageId: "m1" });
    expect(taskRequestFromMessage({ id: "m2", text: "Fix login\nIt fails on Safari" }).title).toBe("Fix login");
  });
});
