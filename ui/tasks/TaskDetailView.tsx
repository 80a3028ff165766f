// One task: its text, the state, priority and assignee choices (each saved as
// it changes), its chain, who made it and when, and delete.
import { useState } from "react";
import type { OnlineAgent } from "../realtime/onlineList.ts";
import { BackIcon } from "../platform/icons.tsx";
import { deleteTask, updateTask, type TaskChanges } from "./taskApi.ts";
import { taskStore } from "./taskStore.ts";
import { kTaskPriorities, kTaskStates, type Task } from "./taskTypes.ts";
import { Choice } from "../kit/Choice.tsx";
import { agentOptions } from "./assigneeOptions.ts";

export interface TaskDetailViewProps {
  task: Task;
  onlineAgents: readonly OnlineAgent[];
  onBack(): void;
}

const localTime = (iso: string): string => {
  const d = new Date(iso);
  return Number.isNaN(d.getTime()) ? iso : d.toLocaleString();
};

function useAllTasks(): Task[] {
  return Object.values(taskStore((s) => s.tasks)).flat();
}

export function TaskDetailView({ task, onlineAgents, onBack }: TaskDetailViewProps) {
  const all = useAllTasks();
  const [saving, setSaving] = useState(false);
  const [deleting, setDeleting] = useState(false);
  // What the user chose; the stored task keeps its value until the service agrees.
  const [shown, setShown] = useState<Partial<Pick<Task, "status" | "priority" | "assignedAgentName">>>({});

  const save = async (changes: TaskChanges, view: typeof shown) => {
    setShown((s) => ({ ...s, ...view }));
    setSaving(true);
    const updated = await updateTask(task.id, changes).catch((e: unknown) => {
      console.warn("[tasks] updateTask failed:", e);
      return null;
    });
    setSaving(false);
    if (updated) taskStore.getState().updateTask(task.id, updated);
  };

  const remove = async () => {
    setDeleting(true);
    const ok = await deleteTask(task.id).catch(() => false);
    setDeleting(false);
    if (!ok) return;
    taskStore.getState().removeTask(task.id);
    onBack();
  };

  const agentNames = [...new Set(onlineAgents.map((a) => a.agentName))];
  const assignee = shown.assignedAgentName !== undefined ? shown.assignedAgentName : task.assignedAgentName;
  const chooseAgent = (name: string) => {
    const id = name ? (onlineAgents.find((a) => a.agentName === name)?.agentId ?? null) : null;
    void save({ assignedAgentName: name || null, assignedAgentId: id }, { assignedAgentName: name || null });
  };

  const parent = task.parentTaskId ? all.find((t) => t.id === task.parentTaskId) : undefined;
  const followUps = all.filter((t) => t.parentTaskId === task.id);

  return (
    <div className="task-detail">
      <header className="task-panel-head">
        <button type="button" className="icon-button" aria-label="Back to tasks" onClick={onBack}>
          <BackIcon />
        </button>
        <h3>Task Detail</h3>
        {saving && <span className="muted">Saving...</span>}
      </header>
      <h4>{task.title}</h4>
      {task.description && <p className="task-detail-description">{task.description}</p>}
      <Choice label="Status" value={shown.status ?? task.status} options={kTaskStates} onChange={(status) => void save({ status }, { status })} />
      <Choice label="Priority" value={shown.priority ?? task.priority} options={kTaskPriorities} onChange={(priority) => void save({ priority }, { priority })} />
      <Choice
        label="Assigned Agent"
        value={assignee ?? ""}
        options={[...agentOptions(agentNames), ...(assignee && !agentNames.includes(assignee) ? [{ value: assignee, label: `${assignee} (offline)` }] : [])]}
        onChange={chooseAgent}
      />
      {task.parentTaskId && (
        <p>
          Chained from: {parent ? parent.title : `${task.parentTaskId.slice(0, 8)}...`}
        </p>
      )}
      {followUps.length > 0 && (
        <div>
          <p>Follow-up tasks:</p>
          <ul>
            {followUps.map((f) => (
              <li key={f.id}>
                {f.assignedAgentName ? `@${f.assignedAgentName}: ` : ""}
                {f.title} ({f.status})
              </li>
            ))}
          </ul>
        </div>
      )}
      <p className="muted small">
        Created by {task.createdByName} ({task.createdByType})
        <br />
        Created {localTime(task.createdAt)}
        <br />
        Updated {localTime(task.updatedAt)}
        {task.sourceMessageId && (
          <>
            <br />
            Created from chat message
          </>
        )}
      </p>
      <button type="button" className="button danger" disabled={deleting} onClick={() => void remove()}>
        {deleting ? "Deleting..." : "Delete Task"}
      </button>
    </div>
  );
}
