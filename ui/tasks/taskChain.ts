// The pure rules of task chaining: follow-up markers in an agent's reply and
// the ancestor limit.
import { sameAgentName } from "../agents/agentNames.ts";
import type { LocalAgentRegistration } from "../agents/localAgentsStore.ts";
import type { Task } from "./taskTypes.ts";

export const kChainDepthLimit = 5;

export interface Handoff {
  agentName: string;
  title: string;
}

const kHandoffPattern = /\[HANDOFF:\s*@([A-Za-z0-9_-]+)\s+"([^"]*)"\]/g;

// Every `[HANDOFF: @name "title"]` marker of a text, in order.
export function parseHandoffs(text: string): Handoff[] {
  return [...text.matchAll(kHandoffPattern)].map((m) => ({ agentName: m[1] ?? "", title: m[2] ?? "" }));
}

// The task's ancestors, counted up to the limit; a parent that is not loaded
// counts and ends the walk.
export function countAncestors(task: Pick<Task, "parentTaskId">, find: (id: string) => Task | undefined): number {
  let count = 0;
  let parent = task.parentTaskId;
  while (parent && count < kChainDepthLimit) {
    count += 1;
    parent = find(parent)?.parentTaskId ?? null;
  }
  return count;
}

// The local agent of this project a task names: by id when it carries one,
// else by name.
export function assignedLocalAgent(task: Task, locals: readonly LocalAgentRegistration[]): LocalAgentRegistration | null {
  const inProject = locals.filter((a) => a.projectId === task.projectId);
  if (task.assignedAgentId) return inProject.find((a) => a.agentId === task.assignedAgentId) ?? null;
  const name = task.assignedAgentName;
  if (!name) return null;
  return inProject.find((a) => sameAgentName(a.agentName, name)) ?? null;
}

export const followUpDescription = (finished: Task, agentName: string): string =>
  `Follow-up from task "${finished.title}" completed by @${agentName}`;

export const pickUpText = (task: Task): string =>
  task.priority === "medium" ? `Picking up task: ${task.title}` : `Picking up task [${task.priority}]: ${task.title}`;

export const taskPrompt = (task: Task): string => (task.description ? `Task: ${task.title}\n\n${task.description}` : `Task: ${task.title}`);
