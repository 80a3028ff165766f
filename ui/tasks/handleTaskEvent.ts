// A task event from a project channel: applied to the store in every window,
// and on the desktop checked for a task this machine should pick up.
import type { RealtimeChannel, RealtimeMessage } from "../realtime/realtimeTypes.ts";
import { applyTaskEvent, readTaskEvent } from "./taskEvents.ts";
import { pickUpTask } from "./taskPickup.ts";

export function handleTaskEvent(projectId: string, message: RealtimeMessage, channel: RealtimeChannel, isDesktop: boolean): void {
  const event = readTaskEvent(projectId, message);
  if (!event) return;
  applyTaskEvent(event);
  if (isDesktop) pickUpTask(event, channel);
}
