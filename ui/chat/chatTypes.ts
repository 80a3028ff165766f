// The records of project chat: a message as the client holds it, as the
// service stores it, and as it travels on the project channel.
import type { AttachmentInfo } from "../platform/agentRun.ts";

export type { AttachmentInfo };

export type MessageStatus = "sending" | "sent" | "streaming" | "done" | "error";
export type ExecutionMode = "auto" | "plan";
export type ModerationStatus = "visible" | "hidden" | "removed";

export interface ParentSummary {
  id: string;
  senderName: string;
  text: string;
}

export interface ChatMessage {
  id: string;
  conversationId: string;
  sender: "me" | "them";
  senderName: string;
  text: string;
  timestamp: string;
  status: MessageStatus;
  executionMode?: ExecutionMode;
  attachments?: AttachmentInfo[];
  parentMessageId?: string;
  parentMessage?: ParentSummary;
  agentId?: string;
  moderationStatus?: ModerationStatus;
  // An own message still "sending" whose last try could not reach the
  // service; it is tried again by itself.
  waitingForConnection?: boolean;
}

export interface ServerMessage {
  id: string;
  projectId: string;
  senderType: "user" | "agent" | "api";
  senderId: string;
  senderName: string;
  senderAgentId: string | null;
  type: "message" | "response" | "error" | "system";
  text: string;
  parentMessageId: string | null;
  createdAt: string;
  moderationStatus?: ModerationStatus;
}

export type ChannelMessageType = "meta" | "message" | "typing" | "chunk" | "response" | "error";

// The payload of a channel message named `message`; which fields are set
// depends on `type` and on who published it.
export interface ChannelMessage {
  type: ChannelMessageType;
  from?: string;
  fromUsername?: string;
  agentName?: string;
  projectId?: string;
  messageId?: string;
  responseId?: string;
  text?: string;
  createdAt?: string;
  parentMessageId?: string | null;
  agentId?: string | null;
  isAgentMessage?: boolean;
  executionMode?: ExecutionMode;
  attachments?: AttachmentInfo[];
  isTaskNotification?: boolean;
  // On a typing notice: the hosting user's name, for what members are told
  // should the host stop while answering.
  hostName?: string;
}
