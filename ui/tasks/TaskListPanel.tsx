// The project's "Tasks" tab: filter chips, the new-task form, the list of
// cards, and one task's detail in place of the list.
import { useEffect, useState } from "react";
import { authStore } from "../session/authStore.ts";
import { contactsStore } from "../chat/contactsStore.ts";
import type { OnlineAgent } from "../realtime/onlineList.ts";
import { listTasks } from "./taskApi.ts";
import { taskStore } from "./taskStore.ts";
import { kTaskStates, type Task, type TaskStatus } from "./taskTypes.ts";
import { TaskCard } from "./TaskCard.tsx";
import { NewTaskForm } from "./NewTaskForm.tsx";
import type { TaskRequest } from "./taskRequest.ts";
import { TaskDetailView } from "./TaskDetailView.tsx";
import "./tasks.css";

export interface TaskListPanelProps {
  projectId: string;
  request?: TaskRequest | null;
  onRequestHandled?: () => void;
}

const kNoTasks: Task[] = [];
const kNoAgents: OnlineAgent[] = [];
const kFilters = kTaskStates.filter((s) => s.filterLabel !== null);

function useTaskList(projectId: string): boolean {
  const token = authStore((s) => s.token);
  const [loading, setLoading] = useState(false);
  useEffect(() => {
    if (!token) return;
    let live = true;
    setLoading(true);
    listTasks(projectId).then(
      (answer) => {
        if (live && answer) taskStore.getState().loadTasks(projectId, answer.tasks);
      },
      // A network failure keeps the list already shown.
      (e: unknown) => console.warn("[tasks] listTasks failed:", e),
    ).finally(() => live && setLoading(false));
    return () => {
      live = false;
    };
  }, [projectId, token]);
  return loading;
}

export default function TaskListPanel({ projectId, request, onRequestHandled }: TaskListPanelProps) {
  const loading = useTaskList(projectId);
  const tasks = taskStore((s) => s.tasks[projectId] ?? kNoTasks);
  const onlineAgents = contactsStore((s) => s.contacts.get(projectId)?.onlineAgents ?? kNoAgents);
  const [filter, setFilter] = useState<TaskStatus | null>(null);
  const [formOpen, setFormOpen] = useState(false);
  const [openId, setOpenId] = useState<string | null>(null);
  const [pending, setPending] = useState<TaskRequest | null>(null);

  // A create-from-message request opens the form prefilled.
  useEffect(() => {
    if (!request) return;
    setPending(request);
    setOpenId(null);
    setFormOpen(true);
  }, [request]);

  useEffect(() => setOpenId(null), [projectId]);

  const closeForm = () => {
    setFormOpen(false);
    setPending(null);
    onRequestHandled?.();
  };

  const open = openId ? tasks.find((t) => t.id === openId) : undefined;
  if (open) {
    return (
      <div className="task-panel" aria-label="Tasks">
        <TaskDetailView task={open} onlineAgents={onlineAgents} onBack={() => setOpenId(null)} />
      </div>
    );
  }

  const shown = filter ? tasks.filter((t) => t.status === filter) : tasks;
  return (
    <div className="task-panel" aria-label="Tasks">
      <div className="task-panel-head">
        <div className="task-chips" role="group" aria-label="Filter tasks">
          <button type="button" aria-pressed={filter === null} onClick={() => setFilter(null)}>
            All
          </button>
          {kFilters.map((s) => (
            <button key={s.value} type="button" aria-pressed={filter === s.value} onClick={() => setFilter(s.value)}>
              {s.filterLabel}
            </button>
          ))}
        </div>
        <button
          type="button"
          className="button small-button"
          onClick={() => {
            setPending(null);
            onRequestHandled?.();
            setFormOpen(true);
          }}
        >
          + New
        </button>
      </div>
      {formOpen && (
        <NewTaskForm
          key={pending?.sourceMessageId ?? "new"}
          projectId={projectId}
          onlineAgents={onlineAgents}
          request={pending}
          onCreated={closeForm}
          onCancel={closeForm}
        />
      )}
      {loading ? (
        <p className="muted">Loading tasks...</p>
      ) : shown.length === 0 ? (
        <div className="task-empty">
          <p>No tasks yet</p>
          <p className="muted">Create one to get started</p>
        </div>
      ) : (
        <ul className="task-list">
          {shown.map((t) => (
            <li key={t.id}>
              <TaskCard task={t} onOpen={(task) => setOpenId(task.id)} />
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
