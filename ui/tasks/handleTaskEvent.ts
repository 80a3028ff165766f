// A task event from a project channel: applied to the store in every window,
// and on the desktop checked for a task this machine should pick up.
import type { RealtimeChannel, RealtimeMessage } from "../realtime/realtimeTypes.ts";
import { applyTaskEvent, readTaskEvent } from "./taskEvents.ts";
import { pickUpTask } from "./taskPickup.ts";
import { findTask } from "./taskStore.ts";

export function handleTaskEvent(projectId: string, message: RealtimeMessage, channel: RealtimeChannel, isDesktop: boolean): void {
  const event = readTaskEvent(projectId, message);
  if (!event) return;
  applyTaskEvent(event);
  // Decided after the rest of a replayed batch has been applied, on the
  // freshest copy of the task.
  if (isDesktop && event.type !== "task-deleted") setTimeout(() => pickUpTask(findTask(event.task.id) ?? event.task, channel), 0);
}
