// One task in the list: priority dot, title, state chip, assignee and date.
import type { Task } from "./taskTypes.ts";
import { stateLabel } from "./taskTypes.ts";

export const shortDate = (iso: string): string => {
  const d = new Date(iso);
  return Number.isNaN(d.getTime()) ? "" : d.toLocaleDateString(undefined, { month: "short", day: "numeric" });
};

export function StateChip({ status }: { status: string }) {
  return <span className={`state-chip state-${status}`}>{stateLabel(status)}</span>;
}

export function TaskCard({ task, selected = false, onOpen }: { task: Task; selected?: boolean; onOpen(task: Task): void }) {
  return (
    <button type="button" className={selected ? "task-card selected" : "task-card"} onClick={() => onOpen(task)}>
      <span className={`priority-dot priority-${task.priority}`} title={task.priority} />
      <span className="task-card-body">
        <span className="task-card-title" title={task.title}>
          {task.title}
        </span>
        <span className="task-card-meta">
          <StateChip status={task.status} />
          {task.assignedAgentName && <span className="muted">{task.assignedAgentName}</span>}
        </span>
      </span>
      <span className="task-card-date">{shortDate(task.createdAt)}</span>
    </button>
  );
}
