// Task events on a project channel: only what the service publishes counts.
import type { RealtimeMessage } from "../realtime/realtimeTypes.ts";
import { readTask, type Task } from "./taskTypes.ts";
import { findTask, taskStore } from "./taskStore.ts";

export type TaskEventType = "task-created" | "task-updated" | "task-deleted";

export interface TaskEvent {
  type: TaskEventType;
  task: Task;
}

const kTaskEventName = "task";
const kEventTypes: readonly string[] = ["task-created", "task-updated", "task-deleted"];

const dataType = (message: RealtimeMessage): unknown =>
  typeof message.data === "object" && message.data !== null ? (message.data as Record<string, unknown>).type : undefined;

// Whether a channel message is task traffic (whoever published it).
export function isTaskMessage(message: RealtimeMessage): boolean {
  const type = dataType(message);
  return message.name === kTaskEventName || (typeof type === "string" && type.startsWith("task-"));
}

// The event of a task message for this project, or null when it does not count.
export function readTaskEvent(projectId: string, message: RealtimeMessage): TaskEvent | null {
  if (message.clientId) return null;
  const data = message.data as Record<string, unknown> | null | undefined;
  if (typeof data !== "object" || data === null || data.projectId !== projectId) return null;
  const type = data.type;
  if (typeof type !== "string" || !kEventTypes.includes(type)) return null;
  const task = readTask(data.task);
  return task ? { type: type as TaskEventType, task } : null;
}

// A channel that is joined again replays its recent events: an event older
// than the copy already known does not undo later changes.
export function applyTaskEvent(event: TaskEvent): void {
  const store = taskStore.getState();
  if (event.type === "task-created") store.addTask(event.task);
  else if (event.type === "task-updated") {
    const known = findTask(event.task.id);
    if (!known || !(Date.parse(event.task.updatedAt) < Date.parse(known.updatedAt))) store.updateTask(event.task.id, event.task);
  } else store.removeTask(event.task.id);
}
