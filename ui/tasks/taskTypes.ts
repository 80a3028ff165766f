// The task record as the service sends it, its states and priorities.

export type TaskStatus = "submitted" | "working" | "input-required" | "completed" | "failed" | "cancelled";
export type TaskPriority = "low" | "medium" | "high" | "urgent";

export interface Task {
  id: string;
  projectId: string;
  title: string;
  description?: string;
  status: TaskStatus;
  priority: TaskPriority;
  assignedAgentName: string | null;
  assignedAgentId: string | null;
  parentTaskId: string | null;
  sourceMessageId: string | null;
  createdBy: string;
  createdByName: string;
  createdByType: string;
  createdByAgentId: string | null;
  createdAt: string;
  updatedAt: string;
}

export interface TaskStateInfo {
  value: TaskStatus;
  label: string;
  // The filter chip's label; cancelled tasks have no chip.
  filterLabel: string | null;
}

export const kTaskStates: readonly TaskStateInfo[] = [
  { value: "submitted", label: "Submitted", filterLabel: "Submitted" },
  { value: "working", label: "Working", filterLabel: "Working" },
  { value: "input-required", label: "Input Required", filterLabel: "Needs Input" },
  { value: "completed", label: "Completed", filterLabel: "Done" },
  { value: "failed", label: "Failed", filterLabel: "Failed" },
  { value: "cancelled", label: "Cancelled", filterLabel: null },
];

export const kTaskPriorities: readonly { value: TaskPriority; label: string }[] = [
  { value: "low", label: "Low" },
  { value: "medium", label: "Medium" },
  { value: "high", label: "High" },
  { value: "urgent", label: "Urgent" },
];

export const kDefaultPriority: TaskPriority = "medium";

export const stateLabel = (status: string): string => kTaskStates.find((s) => s.value === status)?.label ?? status;
export const priorityLabel = (priority: string): string => kTaskPriorities.find((p) => p.value === priority)?.label ?? priority;

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const str = (v: unknown): string => (typeof v === "string" ? v : "");
const strOrNull = (v: unknown): string | null => (typeof v === "string" && v !== "" ? v : null);

// A task read from the service's data; null when it has no id.
export function readTask(v: unknown): Task | null {
  if (!isObject(v) || typeof v.id !== "string" || v.id === "") return null;
  const status = kTaskStates.find((s) => s.value === v.status)?.value ?? "submitted";
  const priority = kTaskPriorities.find((p) => p.value === v.priority)?.value ?? kDefaultPriority;
  return {
    id: v.id,
    projectId: str(v.projectId),
    title: str(v.title),
    ...(typeof v.description === "string" && v.description !== "" ? { description: v.description } : {}),
    status,
    priority,
    assignedAgentName: strOrNull(v.assignedAgentName),
    assignedAgentId: strOrNull(v.assignedAgentId),
    parentTaskId: strOrNull(v.parentTaskId),
    sourceMessageId: strOrNull(v.sourceMessageId),
    createdBy: str(v.createdBy),
    createdByName: str(v.createdByName),
    createdByType: str(v.createdByType),
    createdByAgentId: strOrNull(v.createdByAgentId),
    createdAt: str(v.createdAt),
    updatedAt: str(v.updatedAt),
  };
}
