// Desktop notifications of the desktop app: an agent hosted here waits for
// the user's approval, one of its runs failed, or a task assigned to it
// finished. The host shows them only while the window is not the active one;
// activating one opens that project's chat.
import { notificationPlugin } from "../platform/pluginCommands.ts";
import { listenHostEvent } from "../platform/hostEvents.ts";
import { notificationSetting } from "../platform/notificationSetting.ts";
import { contactsStore } from "../chat/contactsStore.ts";
import { trustStore, type RunApproval } from "../agents/trustStore.ts";
import { localAgentsStore } from "../agents/localAgentsStore.ts";
import { onRunFailed, type RunFailure } from "../agents/runFailures.ts";
import { taskStore } from "../tasks/taskStore.ts";
import type { Task } from "../tasks/taskTypes.ts";

export interface DesktopNotification {
  title: string;
  body: string;
  projectId: string;
}

const kExcerptChars = 100;

// The first line, cut short: a notification never carries a whole message.
export function excerpt(text: string, max = kExcerptChars): string {
  const line = text.split("\n", 1)[0] ?? "";
  const chars = [...line];
  return chars.length > max || text.includes("\n") ? `${chars.slice(0, max).join("").trimEnd()}…` : line;
}

const projectName = (projectId: string): string => contactsStore.getState().contacts.get(projectId)?.name ?? "a project";

export const approvalNotification = (a: RunApproval): DesktopNotification => ({
  title: `${a.senderName} wants to run @${a.agentName} on this machine.`,
  body: `In ${projectName(a.projectId)}: “${excerpt(a.text)}”`,
  projectId: a.projectId,
});

export const failureNotification = (f: RunFailure): DesktopNotification => ({
  title: `@${f.agentName} failed in ${projectName(f.projectId)}`,
  body: excerpt(f.message),
  projectId: f.projectId,
});

export const taskNotification = (t: Task): DesktopNotification => ({
  title: `@${t.assignedAgentName ?? "Your agent"} finished a task`,
  body: `“${excerpt(t.title)}” in ${projectName(t.projectId)}`,
  projectId: t.projectId,
});

// A task assigned to an agent that this machine hosts.
function hostedHere(t: Task): boolean {
  return localAgentsStore
    .getState()
    .projects.some((a) => (t.assignedAgentId !== null && a.agentId === t.assignedAgentId) || (a.projectId === t.projectId && a.agentName === t.assignedAgentName));
}

// Tasks that became completed between two states of the task store.
export function newlyCompleted(before: Record<string, Task[]>, after: Record<string, Task[]>): Task[] {
  const was = new Map<string, string>();
  for (const list of Object.values(before)) for (const t of list) was.set(t.id, t.status);
  const done: Task[] = [];
  for (const list of Object.values(after)) {
    for (const t of list) if (t.status === "completed" && was.has(t.id) && was.get(t.id) !== "completed") done.push(t);
  }
  return done;
}

function show(n: DesktopNotification): void {
  if (!notificationSetting.getState().enabled) return;
  notificationPlugin.notify(n.title, n.body, n.projectId).catch((e: unknown) => console.warn("[notify] failed:", e));
}

// Starts watching; `openChat` shows a project's chat. Answers the way to stop.
export function startDesktopNotifications(openChat: (projectId: string) => void): () => void {
  void notificationSetting.getState().load();
  const stops: (() => void)[] = [];
  stops.push(
    trustStore.subscribe((s, prev) => {
      const known = new Set(prev.pending.map((p) => p.id));
      for (const a of s.pending) if (!known.has(a.id)) show(approvalNotification(a));
    }),
  );
  stops.push(onRunFailed((f) => show(failureNotification(f))));
  stops.push(
    taskStore.subscribe((s, prev) => {
      for (const t of newlyCompleted(prev.tasks, s.tasks)) if (hostedHere(t)) show(taskNotification(t));
    }),
  );
  let unlisten: (() => void) | null = null;
  let stopped = false;
  void listenHostEvent("notification-activated", (e) => openChat(e.target)).then((u) => {
    if (stopped) u();
    else unlisten = u;
  });
  return () => {
    stopped = true;
    unlisten?.();
    for (const s of stops) s();
  };
}
