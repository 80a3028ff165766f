// Each project's tasks in display order, newest first. Memory only.
import { create } from "zustand";
import type { Task } from "./taskTypes.ts";

export interface TaskState {
  tasks: Record<string, Task[]>;
  loadTasks(projectId: string, list: Task[]): void;
  addTask(task: Task): void;
  updateTask(taskId: string, changes: Partial<Task>): void;
  removeTask(taskId: string): void;
}

const holder = (tasks: Record<string, Task[]>, taskId: string): string | undefined =>
  Object.keys(tasks).find((p) => tasks[p]?.some((t) => t.id === taskId));

export const taskStore = create<TaskState>()((set) => ({
  tasks: {},
  loadTasks: (projectId, list) => set((s) => ({ tasks: { ...s.tasks, [projectId]: list } })),
  addTask: (task) =>
    set((s) => {
      const list = s.tasks[task.projectId] ?? [];
      if (list.some((t) => t.id === task.id)) return s;
      return { tasks: { ...s.tasks, [task.projectId]: [task, ...list] } };
    }),
  updateTask: (taskId, changes) =>
    set((s) => {
      const p = holder(s.tasks, taskId);
      if (p === undefined) return s;
      return { tasks: { ...s.tasks, [p]: (s.tasks[p] ?? []).map((t) => (t.id === taskId ? { ...t, ...changes } : t)) } };
    }),
  removeTask: (taskId) =>
    set((s) => {
      const p = holder(s.tasks, taskId);
      if (p === undefined) return s;
      return { tasks: { ...s.tasks, [p]: (s.tasks[p] ?? []).filter((t) => t.id !== taskId) } };
    }),
}));

// A task of any loaded project.
export function findTask(taskId: string): Task | undefined {
  for (const list of Object.values(taskStore.getState().tasks)) {
    const t = list.find((x) => x.id === taskId);
    if (t) return t;
  }
  return undefined;
}
