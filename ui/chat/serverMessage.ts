// The service's stored message record as the client's chat message.
import type { ChatMessage, ServerMessage } from "./chatTypes.ts";

export function toChatMessage(server: ServerMessage, userId: string | null): ChatMessage {
  const message: ChatMessage = {
    id: server.id,
    conversationId: server.projectId,
    sender: server.senderType === "user" && userId !== null && server.senderId === userId ? "me" : "them",
    senderName: server.senderName,
    text: server.text,
    timestamp: server.createdAt,
    status: server.type === "error" ? "error" : "done",
  };
  if (server.parentMessageId !== null && server.parentMessageId !== undefined) message.parentMessageId = server.parentMessageId;
  if (server.senderAgentId !== null && server.senderAgentId !== undefined) message.agentId = server.senderAgentId;
  if (server.moderationStatus !== undefined) message.moderationStatus = server.moderationStatus;
  return message;
}
