// The record the service keeps for each message of a project, thread or
// board, made in one place so that every way a message arrives (a member, an
// agent's key, an organization key, the network, the demo seed) stores the
// same fields with the same defaults: visible, a reply to nothing, no
// mentions, no attachments. Storing and publishing it stay with the caller.
import type { ServerMessage, Store } from "./store.ts";

export interface StoredMessageInit {
  // The client's own id for the message, when it sent one; else a new one.
  id?: string;
  projectId: string;
  senderType: ServerMessage["senderType"];
  senderId: string;
  senderName: string;
  senderAgentId: string | null;
  type?: ServerMessage["type"];
  text: string;
  parentMessageId?: string | null;
  mentions?: string[];
}

export function newStoredMessage(store: Store, init: StoredMessageInit): ServerMessage {
  return {
    id: init.id ?? store.id(),
    projectId: init.projectId,
    senderType: init.senderType,
    senderId: init.senderId,
    senderName: init.senderName,
    senderAgentId: init.senderAgentId,
    type: init.type ?? "message",
    text: init.text,
    parentMessageId: init.parentMessageId ?? null,
    createdAt: store.iso(),
    moderationStatus: "visible",
    mentions: init.mentions ?? [],
    attachments: [],
  };
}
