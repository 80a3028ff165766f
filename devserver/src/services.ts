// What every route handler may use: the store, the realtime hub and token
// registry, the clock, and the service's own publications.
import type { Store, ServerMessage, Task, Agent } from "./store.ts";
import type { Hub } from "./realtime/hub.ts";
import type { TokenRegistry } from "./realtime/tokens.ts";
import { projectChannel, userChannel } from "./realtime/tokens.ts";
import type { InboxWaiters } from "./inbox.ts";

export interface Services {
  store: Store;
  hub: Hub;
  tokens: TokenRegistry;
  now: () => number;
  // Signs and checks the short-lived addresses of uploads and downloads.
  secret: string;
  inbox: InboxWaiters;
}

// The channel payload of a stored message, as the service publishes it. The
// service never learns a message's execution mode (the sender announces it in
// its own "meta" hint), so the publication carries none.
export function channelPayload(svc: Services, m: ServerMessage, extra: Record<string, unknown> = {}): Record<string, unknown> {
  return {
    type: m.type,
    from: m.senderId,
    fromUsername: m.senderName,
    projectId: m.projectId,
    messageId: m.id,
    text: m.text,
    createdAt: m.createdAt,
    parentMessageId: m.parentMessageId,
    agentId: m.senderAgentId,
    isAgentMessage: m.senderType === "agent",
    attachments: m.attachments,
    isTaskNotification: false,
    ...extra,
  };
}

export function publishMessage(svc: Services, m: ServerMessage, extra: Record<string, unknown> = {}): void {
  svc.hub.publishFromService(projectChannel(m.projectId), "message", channelPayload(svc, m, extra));
}

export function publishTask(svc: Services, type: "task-created" | "task-updated" | "task-deleted", task: Task): void {
  svc.hub.publishFromService(projectChannel(task.projectId), "task", { type, projectId: task.projectId, task });
}

export function publishDeregister(svc: Services, agent: Agent, projectId: string): void {
  svc.hub.publishFromService(projectChannel(projectId), "agent-control", {
    action: "deregister",
    agentId: agent.id,
    agentName: agent.name,
    projectId,
  });
}

export function refreshProjects(svc: Services, userIds: Iterable<string>): void {
  for (const id of new Set(userIds)) {
    svc.hub.publishFromService(userChannel(id), "refresh-projects", { type: "refresh-projects" });
  }
}
