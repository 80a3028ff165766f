// Sending a project message: hints for the receivers first when they need
// them (plan mode, attachments), then the message shown at once and stored
// with the service in the background (the outbox, which also sends it again
// when the service could not be reached).
import { authStore } from "../session/authStore.ts";
import { settingsStore } from "../platform/settingsStore.ts";
import { currentRealtimeClient } from "../realtime/realtimeClient.ts";
import type { RealtimeClient } from "../realtime/realtimeTypes.ts";
import type { AttachmentInfo, ChatMessage, ExecutionMode } from "./chatTypes.ts";
import { contactsStore } from "./contactsStore.ts";
import { messagesStore } from "./messagesStore.ts";
import { hintOf, needsHint, publishHint } from "./messageHint.ts";
import { deliverMessage } from "./outbox.ts";
import { parentSummary } from "./parentSummary.ts";

export const kNotSignedIn = "Not signed in — the message was not sent.";
export const realtimeUnavailable = (what: string): string => `Couldn't send ${what} — realtime connection unavailable. Please retry.`;
const kWhatPlanMode = "in Plan mode";
const kWhatAttachments = "with attachments";

export type SendResult = { ok: true; messageId: string } | { ok: false; error: string };

export interface SendMessageDeps {
  realtime?: () => RealtimeClient | null;
  newId?: () => string;
}

export async function sendMessage(
  projectId: string,
  text: string,
  mode: ExecutionMode,
  attachments: AttachmentInfo[],
  // The message replied to, or its id.
  replyTo?: string | ChatMessage,
  deps: SendMessageDeps = {},
): Promise<SendResult> {
  const replyToId = typeof replyTo === "string" ? replyTo : replyTo?.id;
  const { userId, username, token } = authStore.getState();
  const baseUrl = settingsStore.getState().settings.apiBaseUrl;
  const contact = contactsStore.getState().contacts.get(projectId);
  if (!userId || !username || !token || !baseUrl || !contact) return { ok: false, error: kNotSignedIn };

  const id = (deps.newId ?? (() => crypto.randomUUID()))();

  // Receivers learn the mode and the attachments from this hint, before the
  // stored message (which carries neither) reaches them.
  if (needsHint(mode, attachments)) {
    const failure: SendResult = { ok: false, error: realtimeUnavailable(mode !== "auto" ? kWhatPlanMode : kWhatAttachments) };
    const client = (deps.realtime ?? currentRealtimeClient)();
    if (!client) return failure;
    const hint = hintOf({ projectId, messageId: id, from: userId, fromUsername: username, executionMode: mode, attachments });
    if (!(await publishHint(client.channel(contact.ablyChannelName), hint))) return failure;
  }

  const store = messagesStore.getState();
  const parentMessage = replyToId ? parentSummary(store.messages[projectId], replyToId, typeof replyTo === "string" ? undefined : replyTo) : undefined;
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

  deliverMessage(projectId, id, deps.realtime ? { realtime: deps.realtime } : {});
  return { ok: true, messageId: id };
}
