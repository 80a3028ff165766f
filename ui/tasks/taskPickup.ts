// The desktop's side of tasks: a submitted task assigned to a local agent of
// this machine is run here (after the user's approval when another account
// created it), finished with the run's outcome, and chained to the follow-ups
// the agent's reply names.
import { authStore } from "../session/authStore.ts";
import { errorText } from "../api/errorExtraction.ts";
import { contactsStore } from "../chat/contactsStore.ts";
import { messagesStore } from "../chat/messagesStore.ts";
import type { RealtimeChannel } from "../realtime/realtimeTypes.ts";
import { sameAgentName } from "../agents/agentNames.ts";
import { gateRun } from "../agents/gateRun.ts";
import { localAgentsStore, type LocalAgentRegistration } from "../agents/localAgentsStore.ts";
import { currentAgent, postAgentMessage } from "../agents/postAgentMessage.ts";
import { runAgentTurn } from "../agents/runAgentTurn.ts";
import { createTask, updateTask } from "./taskApi.ts";
import { assignedLocalAgent, countAncestors, followUpDescription, kChainDepthLimit, parseHandoffs, pickUpText, taskPrompt } from "./taskChain.ts";
import { findTask } from "./taskStore.ts";
import type { Task } from "./taskTypes.ts";

const kUnknownCreator = "Someone";

// Said in the chat by the agent when this machine's user declines a task, so
// that its creator does not wait on a task nobody will take.
export const declinedTaskText = (hostName: string, title: string): string =>
  `Not run: ${hostName} declined the task “${title}” on their machine. Ask ${hostName} to allow your account, or assign the task to another agent.`;

// Tasks this machine has taken (running, or waiting for the user's answer,
// or declined), oldest first: a second event for the same task does not start
// it again. A declined task is never let go by its run, so without a bound the
// set grows with every one on a window left open for days; a task's events
// come close together, far within this many later tasks.
export const kMaxTakenTasks = 1000;
const taken = new Set<string>();

function take(taskId: string): void {
  taken.add(taskId);
  if (taken.size > kMaxTakenTasks) taken.delete(taken.values().next().value!);
}

const agentNameOf = (agent: LocalAgentRegistration): string => agent.agentName || "Agent";
const logFailure = (what: string) => (e: unknown) => console.warn(`[useAbly] ${what} failed:`, errorText(e));

// Takes a submitted task assigned to a local agent of this machine.
export function pickUpTask(task: Task, channel: RealtimeChannel): void {
  if (task.status !== "submitted" || taken.has(task.id)) return;
  if (!task.assignedAgentId && !task.assignedAgentName) return;
  const agent = assignedLocalAgent(task, localAgentsStore.getState().projects);
  if (!agent) return;
  take(task.id);
  const userId = authStore.getState().userId;
  const agentName = agentNameOf(agent);
  const declined = (): void => {
    const text = declinedTaskText(authStore.getState().username ?? "The host", task.title);
    void postAgentMessage(agent, crypto.randomUUID(), "error", text, undefined).then((r) => {
      if (!r.ok) console.warn("[useAbly] declined task notice not delivered:", r.reason);
    });
  };
  gateRun(task.projectId, task.createdBy, agentName, `Task: ${task.title}`, userId, () => void runTask(task, agent, channel), task.createdByName || kUnknownCreator, declined);
}

async function runTask(task: Task, agent: LocalAgentRegistration, channel: RealtimeChannel): Promise<void> {
  const agentName = agentNameOf(agent);
  const userId = authStore.getState().userId ?? "";
  await updateTask(task.id, { status: "working" }).then((t) => {
    if (!t) console.warn("[useAbly] updateTask(working) failed:", "no task in the answer");
  }, logFailure("updateTask(working)"));

  const noticeId = crypto.randomUUID();
  const text = pickUpText(task);
  messagesStore.getState().addMessage({
    id: noticeId,
    conversationId: task.projectId,
    sender: "them",
    senderName: agentName,
    text,
    timestamp: new Date().toISOString(),
    status: "done",
    agentId: currentAgent(agent).agentId,
  });
  const posted = await postAgentMessage(agent, noticeId, "message", text, undefined);
  if (!posted.ok) console.warn("[useAbly] task notice not delivered:", posted.reason);

  await runAgentTurn({
    channel,
    projectId: task.projectId,
    agent,
    agentName,
    userId,
    prompt: taskPrompt(task),
    answeredId: noticeId,
    mode: "auto",
    attachments: [],
    taskId: task.id,
    onComplete: (ok) => void finishTask(task, agent, ok),
  });
}

async function finishTask(task: Task, agent: LocalAgentRegistration, ok: boolean): Promise<void> {
  taken.delete(task.id);
  await updateTask(task.id, { status: ok ? "completed" : "failed" }).then((t) => {
    if (!t) console.warn("[useAbly] updateTask(result) failed:", "no task in the answer");
  }, logFailure("updateTask(result)"));
  if (ok) await createFollowUps(task, agent);
}

// The follow-ups named in the agent's latest finished message, in order.
export async function createFollowUps(task: Task, agent: LocalAgentRegistration): Promise<void> {
  if (countAncestors(task, findTask) >= kChainDepthLimit) {
    console.warn(`[useAbly] Task chain depth limit (${kChainDepthLimit}) reached, skipping HANDOFF`);
    return;
  }
  const agentName = agentNameOf(agent);
  const messages = messagesStore.getState().messages[task.projectId] ?? [];
  const reply = [...messages].reverse().find((m) => m.senderName === agentName && m.status === "done");
  if (!reply) return;
  const locals = localAgentsStore.getState().projects.filter((a) => a.projectId === task.projectId);
  const online = contactsStore.getState().contacts.get(task.projectId)?.onlineAgents ?? [];
  for (const handoff of parseHandoffs(reply.text)) {
    const assigneeId =
      locals.find((a) => sameAgentName(a.agentName, handoff.agentName))?.agentId ?? online.find((a) => sameAgentName(a.agentName, handoff.agentName))?.agentId;
    await createTask(task.projectId, {
      title: handoff.title,
      description: followUpDescription(task, agentName),
      assignedAgentName: handoff.agentName,
      assignedAgentId: assigneeId,
      parentTaskId: task.id,
      createdByType: "agent",
      createdByName: agentName,
      createdByAgentId: currentAgent(agent).agentId,
    }).then((t) => {
      if (!t) console.warn("[useAbly] createTask(handoff) failed:", "no task in the answer");
    }, logFailure("createTask(handoff)"));
  }
}
