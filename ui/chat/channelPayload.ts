// Reading the payload of a channel message named `message`: anything that is
// not an object with a known `type` is no chat message, and fields of the
// wrong kind count as absent.
import type { AttachmentInfo, ChannelMessage, ChannelMessageType, ExecutionMode } from "./chatTypes.ts";

const kTypes: readonly ChannelMessageType[] = ["meta", "message", "typing", "chunk", "response", "error"];
const kModes: readonly ExecutionMode[] = ["auto", "plan"];

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

const str = (v: unknown): string | undefined => (typeof v === "string" ? v : undefined);

export function readChannelMessage(data: unknown): ChannelMessage | null {
  if (!isObject(data)) return null;
  const type = kTypes.find((t) => t === data.type);
  if (!type) return null;
  const out: ChannelMessage = { type };
  for (const key of ["from", "fromUsername", "agentName", "projectId", "messageId", "responseId", "text", "createdAt", "hostName"] as const) {
    const value = str(data[key]);
    if (value !== undefined) out[key] = value;
  }
  for (const key of ["parentMessageId", "agentId"] as const) {
    const value = data[key];
    if (typeof value === "string" || value === null) out[key] = value;
  }
  if (typeof data.isAgentMessage === "boolean") out.isAgentMessage = data.isAgentMessage;
  if (typeof data.isTaskNotification === "boolean") out.isTaskNotification = data.isTaskNotification;
  const mode = kModes.find((m) => m === data.executionMode);
  if (mode) out.executionMode = mode;
  if (Array.isArray(data.attachments)) out.attachments = data.attachments.filter(isObject) as unknown as AttachmentInfo[];
  return out;
}
