// Sending a project message: hints for the receivers first when they need
// them (plan mode, attachments), then the message shown at once and stored
// with the service in the background.
import { authStore } from "../session/authStore.ts";
import { settingsStore } from "../platform/settingsStore.ts";
import { errorText } from "../api/errorExtraction.ts";
import { currentRealtimeClient } from "../realtime/realtimeClient.ts";
import { publishWithTimeout } from "../realtime/publishWithTimeout.ts";
import type { RealtimeClient } from "../realtime/realtimeTypes.ts";
import type { AttachmentInfo, ChannelMessage, ExecutionMode } from "./chatTypes.ts";
import { contactsStore } from "./contactsStore.ts";
import { messagesStore } from "./messagesStore.ts";
import { persistMessage } from "./messageApi.ts";
import { parentSummary } from "./parentSummary.ts";

export const kNotSignedIn = "Not signed in — the message was not sent.";
export const realtimeUnavailable = (what: string): string => `Couldn't send ${what} — realtime connection unavailable. Please retry.`;
const kWhatPlanMode = "in Plan mode";
const kWhatAttachments = "with attachments";
export const kMetaRetryDelayMs = 500;

export type SendResult = { ok: true; messageId: string } | { ok: false; error: string };

export interface SendMessageDeps {
  realtime?: () => RealtimeClient | null;
  newId?: () => string;
}

const sleep = (ms: number): Promise<void> => new Promise((resolve) => setTimeout(resolve, ms));

export async function sendMessage(
  projectId: string,
  text: string,
  mode: ExecutionMode,
  attachments: AttachmentInfo[],
  replyToId?: string,
  deps: SendMessageDeps = {},
): Promise<SendResult> {
  const { userId, username, token } = authStore.getState();
  const baseUrl = settingsStore.getState().settings.apiBaseUrl;
  const contact = contactsStore.getState().contacts.get(projectId);
  if (!userId || !username || !token || !baseUrl || !contact) return { ok: false, error: kNotSignedIn };

  const id = (deps.newId ?? (() => crypto.randomUUID()))();

  // Receivers learn the mode and the attachments from this hint, before the
  // stored message (which carries neither) reaches them.
  if (mode !== "auto" || attachments.length > 0) {
    const failure: SendResult = { ok: false, error: realtimeUnavailable(mode !== "auto" ? kWhatPlanMode : kWhatAttachments) };
    const client = (deps.realtime ?? currentRealtimeClient)();
    if (!client) return failure;
    const channel = client.channel(contact.ablyChannelName);
    const meta: ChannelMessage = { type: "meta", from: userId, fromUsername: username, projectId, text: "", messageId: id, executionMode: mode, attachments };
    try {
      await publishWithTimeout(channel, meta);
    } catch (first) {
      console.warn("[useAbly] meta publish failed, retrying once:", errorText(first));
      await sleep(kMetaRetryDelayMs);
      try {
        await publishWithTimeout(channel, meta);
      } catch (second) {
        console.error("[useAbly] meta publish failed:", errorText(second));
        return failure;
      }
    }
  }

  const store = messagesStore.getState();
  const parentMessage = replyToId ? parentSummary(store.messages[projectId], replyToId) : undefined;
  store.addMessage({
    id,
    conversationId: projectId,
    sender: "me",
    senderName: username,
    text,
    timestamp: new Date().toISOString(),
    status: "sending",
    executionMode: mode,
    attachments,
    ...(replyToId ? { parentMessageId: replyToId } : {}),
    ...(parentMessage ? { parentMessage } : {}),
  });

  const statusOf = (): string | undefined => messagesStore.getState().messages[projectId]?.find((m) => m.id === id)?.status;
  persistMessage(baseUrl, token, projectId, { id, type: "message", text, ...(replyToId ? { parentMessageId: replyToId } : {}) }).then(
    () => {
      if (statusOf() === "sending") messagesStore.getState().updateStatus(projectId, id, "sent");
    },
    (e: unknown) => {
      console.error("[useAbly] sendMessage failed:", errorText(e));
      // The service's publication may have come first (the reply was lost on
      // the way back): a message it confirmed stays as it is.
      if (statusOf() !== "done") messagesStore.getState().updateStatus(projectId, id, "error");
    },
  );
  return { ok: true, messageId: id };
}
