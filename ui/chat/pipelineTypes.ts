// What the message dispatcher hands to the agent response pipeline.
import type { RealtimeChannel } from "../realtime/realtimeTypes.ts";
import type { AttachmentInfo, ChannelMessage, ExecutionMode } from "./chatTypes.ts";

// A finished message written by a person.
export interface PersonMessageInput {
  projectId: string;
  channel: RealtimeChannel;
  payload: ChannelMessage;
  senderId: string;
  mode: ExecutionMode;
  attachments: AttachmentInfo[];
}

// A final reply written by an agent, with a non-empty text.
export interface AgentMessageInput {
  projectId: string;
  channel: RealtimeChannel;
  payload: ChannelMessage;
  senderId: string;
}

export interface AgentPipeline {
  onPersonMessage(input: PersonMessageInput): void;
  onAgentMessage(input: AgentMessageInput): void;
}
