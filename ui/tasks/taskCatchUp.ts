// On a return, tasks assigned to this machine's agents that are still
// "submitted" are picked up: their events may have come while it was away.
import type { RealtimeChannel } from "../realtime/realtimeTypes.ts";
import { localAgentsStore } from "../agents/localAgentsStore.ts";
import type { CatchUpItem } from "../agents/catchUp/catchUp.ts";
import { listTasks, updateTask } from "./taskApi.ts";
import { assignedLocalAgent } from "./taskChain.ts";
import { pickUpTask } from "./taskPickup.ts";

export async function waitingTasks(projectId: string, channel: RealtimeChannel): Promise<CatchUpItem[]> {
  const listed = await listTasks(projectId);
  if (!listed) return [];
  const { tasks } = listed;
  const locals = localAgentsStore.getState().projects;
  return tasks
    .filter((t) => t.status === "submitted" && (t.assignedAgentId || t.assignedAgentName) && assignedLocalAgent(t, locals))
    .map((t) => ({ createdAt: t.createdAt, start: () => pickUpTask(t, channel) }));
}

// A task whose run was cut short when the program died has failed.
export function failInterruptedTask(taskId: string): void {
  updateTask(taskId, { status: "failed" }).catch((e: unknown) => console.warn("[catchUp] failing the interrupted task failed:", e));
}
