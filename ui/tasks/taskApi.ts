// The four task requests. Calls made while signed out are not sent; the
// failures are answers (an empty list, null, false), never thrown.
import { apiFetch, currentToken, readJson } from "../api/request.ts";
import { readTask, type Task, type TaskPriority, type TaskStatus } from "./taskTypes.ts";

export interface TaskList {
  tasks: Task[];
  hasMore: boolean;
  cursor: string | null;
}

export interface NewTask {
  title: string;
  description?: string;
  priority?: TaskPriority;
  assignedAgentName?: string;
  assignedAgentId?: string;
  sourceMessageId?: string;
  parentTaskId?: string;
  createdByType?: string;
  createdByName?: string;
  createdByAgentId?: string;
}

export type TaskChanges =
  | { status: TaskStatus }
  | { priority: TaskPriority }
  | { assignedAgentName: string | null; assignedAgentId: string | null };

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const dataTask = (body: unknown): Task | null => (isObject(body) ? readTask(body.data) : null);
const signedIn = (): boolean => Boolean(currentToken());

// Resolves null when signed out; a network failure rejects.
export async function listTasks(projectId: string): Promise<TaskList | null> {
  if (!signedIn()) return null;
  const res = await apiFetch(`/api/projects/${encodeURIComponent(projectId)}/tasks`);
  if (!res.ok) return { tasks: [], hasMore: false, cursor: null };
  const body = await readJson(res);
  const data = isObject(body) && Array.isArray(body.data) ? body.data : [];
  const meta = isObject(body) && isObject(body.meta) ? body.meta : {};
  return {
    tasks: data.map(readTask).filter((t): t is Task => t !== null),
    hasMore: meta.hasMore === true,
    cursor: typeof meta.cursor === "string" ? meta.cursor : null,
  };
}

// Empty texts are left out of the body.
function withoutEmpty(input: NewTask): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [k, v] of Object.entries(input)) if (typeof v === "string" && v !== "") out[k] = v;
  return out;
}

export async function createTask(projectId: string, input: NewTask): Promise<Task | null> {
  if (!signedIn()) return null;
  const res = await apiFetch(`/api/projects/${encodeURIComponent(projectId)}/tasks`, { method: "POST", body: withoutEmpty(input) });
  return res.ok ? dataTask(await readJson(res)) : null;
}

export async function updateTask(taskId: string, changes: TaskChanges): Promise<Task | null> {
  if (!signedIn()) return null;
  const res = await apiFetch(`/api/tasks/${encodeURIComponent(taskId)}`, { method: "PATCH", body: changes });
  return res.ok ? dataTask(await readJson(res)) : null;
}

export async function deleteTask(taskId: string): Promise<boolean> {
  if (!signedIn()) return false;
  const res = await apiFetch(`/api/tasks/${encodeURIComponent(taskId)}`, { method: "DELETE" });
  return res.ok;
}
