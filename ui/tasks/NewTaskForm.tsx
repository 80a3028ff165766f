// The form that creates a task. The task itself arrives by the service's
// "task-created" event; the form only closes on success.
import { useState, type FormEvent, type KeyboardEvent } from "react";
import type { OnlineAgent } from "../realtime/onlineList.ts";
import { createTask } from "./taskApi.ts";
import type { TaskRequest } from "./taskRequest.ts";
import { Choice } from "../kit/Choice.tsx";
import { agentOptions } from "./assigneeOptions.ts";
import { kDefaultPriority, kTaskPriorities, type TaskPriority } from "./taskTypes.ts";


export interface NewTaskFormProps {
  projectId: string;
  onlineAgents: readonly OnlineAgent[];
  request?: TaskRequest | null;
  onCreated(): void;
  onCancel(): void;
}

export function NewTaskForm({ projectId, onlineAgents, request, onCreated, onCancel }: NewTaskFormProps) {
  const [title, setTitle] = useState(request?.title ?? "");
  const [description, setDescription] = useState(request?.description ?? "");
  const [priority, setPriority] = useState<TaskPriority>(kDefaultPriority);
  const [agentName, setAgentName] = useState("");
  const [busy, setBusy] = useState(false);

  const submit = async (e?: FormEvent) => {
    e?.preventDefault();
    if (!title.trim() || busy) return;
    setBusy(true);
    const agent = agentName ? onlineAgents.find((a) => a.agentName === agentName) : undefined;
    const task = await createTask(projectId, {
      title: title.trim(),
      description: description.trim() || undefined,
      priority,
      assignedAgentName: agentName || undefined,
      assignedAgentId: agent?.agentId,
      sourceMessageId: request?.sourceMessageId,
    }).catch((err: unknown) => {
      console.warn("[tasks] createTask failed:", err);
      return null;
    });
    setBusy(false);
    if (task) onCreated();
  };

  const onTitleKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Enter" && !e.shiftKey) {
      e.preventDefault();
      void submit();
    }
  };

  const agentNames = [...new Set(onlineAgents.map((a) => a.agentName))];
  return (
    <form className="task-form" onSubmit={(e) => void submit(e)} aria-label="New Task">
      <h3>New Task</h3>
      <input aria-label="Title" placeholder="Task title..." value={title} onChange={(e) => setTitle(e.target.value)} onKeyDown={onTitleKey} autoFocus />
      <textarea aria-label="Description" placeholder="Description (optional)..." rows={3} value={description} onChange={(e) => setDescription(e.target.value)} />
      <Choice<TaskPriority> label="Priority" value={priority} options={kTaskPriorities} onChange={setPriority} />
      {agentNames.length > 0 && <Choice label="Assign to Agent" value={agentName} options={agentOptions(agentNames)} onChange={setAgentName} />}
      <div className="task-form-actions">
        <button type="button" className="button" onClick={onCancel}>
          Cancel
        </button>
        <button type="submit" className="button primary" disabled={!title.trim() || busy}>
          {busy ? "Creating..." : "Create Task"}
        </button>
      </div>
    </form>
  );
}
