import { beforeEach, describe, expect, it, vi } from "vitest";
import type { AgentTurn } from "../agents/runAgentTurn.ts";
import type { LocalAgentRegistration } from "../agents/localAgentsStore.ts";
import type { RealtimeChannel } from "../realtime/realtimeTypes.ts";
import { task } from "./taskFakes.ts";

const calls = vi.hoisted(() => ({ created: [] as unknown[], updated: [] as unknown[], turns: [] as unknown[] }));

vi.mock("./taskApi.ts", () => ({
  createTask: vi.fn(async (_p: string, input: unknown) => (calls.created.push(input), { id: "new" })),
  updateTask: vi.fn(async (id: string, changes: unknown) => (calls.updated.push({ id, ...(changes as object) }), { id })),
}));
vi.mock("../agents/postAgentMessage.ts", () => ({
  currentAgent: (a: LocalAgentRegistration) => a,
  postAgentMessage: vi.fn(async () => ({ ok: true })),
}));
vi.mock("../agents/runAgentTurn.ts", () => ({
  runAgentTurn: vi.fn(async (turn: AgentTurn) => {
    calls.turns.push(turn);
    return "reply";
  }),
}));

const { pickUpTask, createFollowUps, kMaxTakenTasks, declinedTaskText } = await import("./taskPickup.ts");
const { postAgentMessage } = await import("../agents/postAgentMessage.ts");
const { taskStore } = await import("./taskStore.ts");
const { messagesStore } = await import("../chat/messagesStore.ts");
const { localAgentsStore } = await import("../agents/localAgentsStore.ts");
const { trustStore } = await import("../agents/trustStore.ts");
const { authStore } = await import("../session/authStore.ts");

const coder: LocalAgentRegistration = {
  projectId: "p1",
  name: "Project",
  projectDir: "/work/p1",
  ablyChannelName: "tovanix:project:p1",
  agentName: "Coder",
  agentInstructions: "",
  agentProvider: "custom",
  capability: "standard",
  agentId: "agent-coder",
};
const reviewer: LocalAgentRegistration = { ...coder, agentName: "Reviewer", agentId: "agent-reviewer" };
const channel = {} as RealtimeChannel;
const flush = () => new Promise((r) => setTimeout(r, 0));

beforeEach(() => {
  calls.created.length = 0;
  calls.updated.length = 0;
  calls.turns.length = 0;
  taskStore.setState({ tasks: {} });
  messagesStore.setState({ messages: {} });
  trustStore.setState({ trusted: {}, pending: [] });
  localAgentsStore.setState({ projects: [coder, reviewer] });
  authStore.getState().setAuth("token", "me", "me");
});

describe("picking up a task", () => {
  it("runs a task the signed-in user assigned to a local agent, and marks it working then completed", async () => {
    pickUpTask(task("t1", { id: "t1", createdBy: "me", assignedAgentName: "coder", priority: "high", description: "Details" }), channel);
    await flush();
    expect(calls.updated).toEqual([{ id: "t1", status: "working" }]);
    const turn = calls.turns[0] as AgentTurn;
    expect(turn).toMatchObject({ agentName: "Coder", mode: "auto", attachments: [], prompt: "Task: Task t1\n\nDetails" });
    expect(messagesStore.getState().messages.p1?.[0]).toMatchObject({ text: "Picking up task [high]: Task t1", senderName: "Coder", status: "done" });
    turn.onComplete?.(true);
    await flush();
    expect(calls.updated).toContainEqual({ id: "t1", status: "completed" });
  });

  it("asks first when another account created the task, and runs on approval", async () => {
    pickUpTask(task("t2", { createdBy: "other", createdByName: "Bob", assignedAgentId: "agent-coder" }), channel);
    await flush();
    expect(calls.turns).toHaveLength(0);
    const [approval] = trustStore.getState().pending;
    expect(approval).toMatchObject({ senderName: "Bob", agentName: "Coder", text: "Task: Task t2" });
    approval?.run(false);
    await flush();
    expect(calls.turns).toHaveLength(1);
  });

  it("on 'No' runs nothing and tells the creator in the chat, as the agent", async () => {
    pickUpTask(task("t3", { createdBy: "other", createdByName: "Bob", assignedAgentId: "agent-coder", title: "Ship it" }), channel);
    const [approval] = trustStore.getState().pending;
    approval!.decline!();
    await flush();
    expect(calls.turns).toHaveLength(0);
    expect(calls.updated).toHaveLength(0);
    expect(postAgentMessage).toHaveBeenLastCalledWith(coder, expect.any(String), "error", declinedTaskText("me", "Ship it"), undefined);
  });

  it("keeps only the newest tasks it declined, so the set stays bounded on a window open for days", async () => {
    const declined = (i: number) => task(`declined-${i}`, { createdBy: "other", createdByName: "Bob", assignedAgentId: "agent-coder" });
    const asked = (i: number) => {
      pickUpTask(declined(i), channel);
      const waiting = trustStore.getState().pending.length;
      trustStore.setState({ pending: [] }); // declined
      return waiting > 0;
    };
    const total = kMaxTakenTasks * 2;
    for (let i = 0; i < total; i++) expect(asked(i)).toBe(true);
    // The newest are still known and not asked about again; the oldest were let go.
    expect(asked(total - 1)).toBe(false);
    expect(asked(total - kMaxTakenTasks)).toBe(false);
    expect(asked(0)).toBe(true);
  });

  it.each([
    ["not submitted", task("t3", { createdBy: "me", assignedAgentName: "Coder", status: "working" })],
    ["assigned to an agent of another machine", task("t4", { createdBy: "me", assignedAgentName: "Stranger" })],
    ["assigned by an id this machine does not hold", task("t5", { createdBy: "me", assignedAgentName: "Coder", assignedAgentId: "elsewhere" })],
    ["unassigned", task("t6", { createdBy: "me" })],
  ])("leaves a task %s alone", async (_, t) => {
    pickUpTask(t, channel);
    await flush();
    expect(calls.turns).toHaveLength(0);
    expect(trustStore.getState().pending).toHaveLength(0);
  });
});

describe("follow-ups", () => {
  const replyWith = (text: string) =>
    messagesStore.getState().addMessage({ id: "r1", conversationId: "p1", sender: "them", senderName: "Coder", text, timestamp: "", status: "done" });

  it("creates one follow-up per marker, in marker order, each chained to the finished task", async () => {
    replyWith('[HANDOFF: @Reviewer "Review it"] [HANDOFF: @Tester "Test it"]');
    await createFollowUps(task("done1"), coder);
    expect(calls.created).toEqual([
      {
        title: "Review it",
        description: 'Follow-up from task "Task done1" completed by @Coder',
        assignedAgentName: "Reviewer",
        assignedAgentId: "agent-reviewer",
        parentTaskId: "done1",
        createdByType: "agent",
        createdByName: "Coder",
        createdByAgentId: "agent-coder",
      },
      expect.objectContaining({ title: "Test it", assignedAgentName: "Tester", assignedAgentId: undefined, parentTaskId: "done1" }),
    ]);
  });

  it.each([
    [4, 1],
    [5, 0],
  ])("a finished task with %i ancestors creates %i follow-ups", async (ancestors, created) => {
    const chain = Array.from({ length: ancestors }, (_, i) => task(`a${i}`, { parentTaskId: i > 0 ? `a${i - 1}` : null }));
    taskStore.getState().loadTasks("p1", chain);
    replyWith('[HANDOFF: @Reviewer "Next"]');
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    await createFollowUps(task("last", { parentTaskId: ancestors > 0 ? `a${ancestors - 1}` : null }), coder);
    expect(calls.created).toHaveLength(created);
    if (!created) expect(warn).toHaveBeenCalledWith("[useAbly] Task chain depth limit (5) reached, skipping HANDOFF");
    warn.mockRestore();
  });
});
