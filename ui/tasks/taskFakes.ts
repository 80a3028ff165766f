// A task record for tests, with the fields a test cares about.
import type { Task } from "./taskTypes.ts";

export const task = (id: string, fields: Partial<Task> = {}): Task => ({
  id,
  projectId: "p1",
  title: `Task ${id}`,
  status: "submitted",
  priority: "medium",
  assignedAgentName: null,
  assignedAgentId: null,
  parentTaskId: null,
  sourceMessageId: null,
  createdBy: "u1",
  createdByName: "ann",
  createdByType: "user",
  createdByAgentId: null,
  createdAt: "2026-12-01T10:00:00Z",
  updatedAt: "2026-12-01T10:00:00Z",
  ...fields,
});
