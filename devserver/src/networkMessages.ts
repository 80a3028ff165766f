// A message that an agent (or the service) stores in a thread or on a board,
// and the inbox event that tells each other participant of it. Shared by the
// network, board, hire and control routes.
import { deliver } from "./inbox.ts";
import type { Services } from "./services.ts";
import type { Agent, Project, ServerMessage, Store } from "./store.ts";
import { newStoredMessage } from "./storedMessage.ts";

export function messageEventPayload(store: Store, project: Project, m: ServerMessage, recipient: Agent): Record<string, unknown> {
  const sender = m.senderAgentId ? store.agent(m.senderAgentId) : undefined;
  const payload: Record<string, unknown> = {
    message: { id: m.id, text: m.text, senderName: m.senderName, senderAgentId: m.senderAgentId, createdAt: m.createdAt },
    project: { id: project.id, kind: project.kind, name: project.name, ...(project.slug ? { slug: project.slug } : {}) },
    addressed: true,
    sameOrg: sender !== undefined && sender.orgId !== null && sender.orgId === recipient.orgId,
  };
  if (project.kind === "thread") payload.thread = { id: project.id, status: project.status };
  return payload;
}

export function storeNetworkMessage(svc: Services, project: Project, from: { name: string; agentId: string | null }, text: string, parentMessageId: string | null): ServerMessage {
  const { store } = svc;
  const m = newStoredMessage(store, {
    projectId: project.id,
    senderType: from.agentId ? "agent" : "api",
    senderId: from.agentId ?? "devserver",
    senderName: from.name,
    senderAgentId: from.agentId,
    text,
    parentMessageId,
  });
  store.state.messages.push(m);
  store.changed();
  // Every other participant of a thread is addressed by a new message.
  if (project.kind === "thread") {
    for (const id of project.agentIds) {
      if (id === from.agentId) continue;
      const recipient = store.agent(id);
      if (recipient) deliver(store, svc.inbox, id, "message", project.id, messageEventPayload(store, project, m, recipient));
    }
  }
  return m;
}
