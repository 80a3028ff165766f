// The hint a sender publishes on the project channel before it stores a
// plan-mode message or one with attachments: the stored message carries
// neither, so receivers learn them from the hint, which must reach them first.
import { errorText } from "../api/errorExtraction.ts";
import { publishWithTimeout } from "../realtime/publishWithTimeout.ts";
import type { RealtimeChannel } from "../realtime/realtimeTypes.ts";
import type { AttachmentInfo, ChannelMessage, ExecutionMode } from "./chatTypes.ts";

export const kMetaRetryDelayMs = 500;

export const needsHint = (mode: ExecutionMode, attachments: readonly AttachmentInfo[]): boolean => mode !== "auto" || attachments.length > 0;

export interface HintedMessage {
  projectId: string;
  messageId: string;
  // The sender's user id and name.
  from: string;
  fromUsername: string;
  executionMode: ExecutionMode;
  attachments: AttachmentInfo[];
}

// The hint of a message, the same on its first send and on every later try.
export const hintOf = (m: HintedMessage): ChannelMessage => ({
  type: "meta",
  from: m.from,
  fromUsername: m.fromUsername,
  projectId: m.projectId,
  text: "",
  messageId: m.messageId,
  executionMode: m.executionMode,
  attachments: m.attachments,
});

const sleep = (ms: number): Promise<void> => new Promise((resolve) => setTimeout(resolve, ms));

// Publishes the hint, once more half a second after a failure; false when
// both tries failed.
export async function publishHint(channel: RealtimeChannel, meta: ChannelMessage): Promise<boolean> {
  try {
    await publishWithTimeout(channel, meta);
    return true;
  } catch (first) {
    console.warn("[useAbly] meta publish failed, retrying once:", errorText(first));
  }
  await sleep(kMetaRetryDelayMs);
  try {
    await publishWithTimeout(channel, meta);
    return true;
  } catch (second) {
    console.error("[useAbly] meta publish failed:", errorText(second));
    return false;
  }
}
