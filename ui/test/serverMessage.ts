// A message as the service stores it: Ann's "hi" in project p1.
import type { ServerMessage } from "../chat/chatTypes.ts";

export const storedMessage: ServerMessage = {
  id: "m1",
  projectId: "p1",
  senderType: "user",
  senderId: "u1",
  senderName: "Ann",
  senderAgentId: null,
  type: "message",
  text: "hi",
  parentMessageId: null,
  createdAt: "2024-05-01T10:00:00.000Z",
  moderationStatus: "visible",
};
