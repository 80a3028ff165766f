// Storing the user's own messages with the service, and sending again what
// did not get there.
//
// A try that gets no reply at all (the service could not be reached, or did
// not answer within the send's time limit) does not fail the message: it
// stays "sending", marked as waiting, and is tried again a few seconds apart,
// and at once when the connection is back, until ten minutes after its first
// try. A reply that refuses it fails it at once;
// a failed message is sent again only when the user asks (Retry). Every try
// carries the message's own id and the service stores an id once, so a try
// whose reply was lost is never stored twice.
import { authStore } from "../session/authStore.ts";
import { settingsStore } from "../platform/settingsStore.ts";
import { errorText } from "../api/errorExtraction.ts";
import { currentRealtimeClient } from "../realtime/realtimeClient.ts";
import type { RealtimeClient } from "../realtime/realtimeTypes.ts";
import type { ChatMessage } from "./chatTypes.ts";
import { contactsStore } from "./contactsStore.ts";
import { messagesStore } from "./messagesStore.ts";
import { persistMessage } from "./messageApi.ts";
import { hintOf, needsHint, publishHint } from "./messageHint.ts";
import { linkAttachment } from "./attachmentApi.ts";

export const kGiveUpAfterMs = 10 * 60_000;
export const kFirstRetryDelayMs = 1000;
export const kMaxRetryDelayMs = 5000;

export interface DeliveryOptions {
  realtime?: () => RealtimeClient | null;
}

interface Delivery {
  projectId: string;
  startedAt: number;
  failures: number;
  inFlight: boolean;
  timer: ReturnType<typeof setTimeout> | null;
  // Receivers keep a hint for five minutes at most and use it once, so
  // every try after the first publishes it again.
  republishHint: boolean;
  realtime: () => RealtimeClient | null;
}

// By message id (random UUIDs, so one map serves every project).
const deliveries = new Map<string, Delivery>();

// The wait after the n-th failure in a row: 1 s, 2 s, 4 s, then 5 s.
export function retryDelayMs(failures: number): number {
  return Math.min(kMaxRetryDelayMs, kFirstRetryDelayMs * 2 ** Math.max(0, failures - 1));
}

// fetch fails with a TypeError when no reply came at all, and so does a
// request given up at its time limit; a reply of any status is a
// MessageApiError.
export const isUnreachable = (e: unknown): boolean => e instanceof TypeError;

class HintNotPublished extends TypeError {
  constructor() {
    super("the hint could not be published");
  }
}

const local = (projectId: string, id: string): ChatMessage | undefined => messagesStore.getState().messages[projectId]?.find((m) => m.id === id);

// Changes a message only while it is still in the list.
function patch(projectId: string, id: string, fields: Partial<ChatMessage>): void {
  if (local(projectId, id)) messagesStore.getState().upsertMessage(projectId, { id, ...fields });
}

function end(id: string, d: Delivery): void {
  if (d.timer !== null) clearTimeout(d.timer);
  d.timer = null;
  if (deliveries.get(id) === d) deliveries.delete(id);
}

interface Session {
  token: string;
  baseUrl: string;
}

async function republishHint(d: Delivery, m: ChatMessage): Promise<void> {
  const { userId, username } = authStore.getState();
  const contact = contactsStore.getState().contacts.get(d.projectId);
  const client = d.realtime();
  if (!client || !contact || !userId || !username) throw new HintNotPublished();
  const hint = hintOf({ projectId: d.projectId, messageId: m.id, from: userId, fromUsername: username, executionMode: m.executionMode ?? "auto", attachments: m.attachments ?? [] });
  if (!(await publishHint(client.channel(contact.ablyChannelName), hint))) throw new HintNotPublished();
}

// The message, while it is still an own one waiting to be stored: deleted, or
// its publication arrived meanwhile, there is nothing left to send.
function stillToSend(id: string, d: Delivery): ChatMessage | null {
  const m = local(d.projectId, id);
  if (m && m.sender === "me" && m.status === "sending") return m;
  end(id, d);
  return null;
}

function signedIn(id: string, d: Delivery): Session | null {
  const { token } = authStore.getState();
  const baseUrl = settingsStore.getState().settings.apiBaseUrl;
  if (token && baseUrl) return { token, baseUrl };
  console.error("[useAbly] sendMessage failed:", "not signed in");
  end(id, d);
  patch(d.projectId, id, { status: "error", waitingForConnection: false });
  return null;
}

// One try: the hint again when receivers need it, then the message itself.
async function sendOnce(d: Delivery, m: ChatMessage, session: Session): Promise<void> {
  if (d.republishHint && needsHint(m.executionMode ?? "auto", m.attachments ?? [])) await republishHint(d, m);
  const { id, text, parentMessageId } = m;
  await persistMessage(session.baseUrl, session.token, d.projectId, { id, type: "message", text, ...(parentMessageId ? { parentMessageId } : {}) });
}

function failed(id: string, d: Delivery, e: unknown): void {
  console.error("[useAbly] sendMessage failed:", errorText(e));
  end(id, d);
  // A message whose publication came first (the reply was lost on the way
  // back) was stored and stays as it is.
  if (local(d.projectId, id)?.status === "sending") patch(d.projectId, id, { status: "error", waitingForConnection: false });
}

// A try that got no reply: the message waits and is tried again.
function waitAndRetry(id: string, d: Delivery, m: ChatMessage, waited: number, e: unknown): void {
  if (d.failures === 0) console.warn("[useAbly] sendMessage: service unreachable, sending again when it is back:", errorText(e));
  d.failures += 1;
  d.republishHint = true;
  if (!m.waitingForConnection) patch(d.projectId, id, { waitingForConnection: true });
  // The last try falls on the ten-minute mark.
  const delay = Math.min(retryDelayMs(d.failures), kGiveUpAfterMs - waited);
  d.timer = setTimeout(() => void attempt(id), delay);
}

function stored(id: string, d: Delivery, m: ChatMessage, session: Session): void {
  end(id, d);
  if (local(d.projectId, id)?.status === "sending") patch(d.projectId, id, { status: "sent", waitingForConnection: false });
  // Linked only now: the service ties a file only to a message it holds.
  const attachments = m.attachments ?? [];
  if (attachments.length > 0) linkAttachment(session.baseUrl, session.token, d.projectId, attachments.map((a) => a.id), id);
}

async function attempt(id: string): Promise<void> {
  const d = deliveries.get(id);
  if (!d || d.inFlight) return;
  if (d.timer !== null) clearTimeout(d.timer);
  d.timer = null;
  const m = stillToSend(id, d);
  const session = m && signedIn(id, d);
  if (!m || !session) return;

  d.inFlight = true;
  try {
    await sendOnce(d, m, session);
  } catch (e) {
    d.inFlight = false;
    // Deleted or started again meanwhile.
    if (deliveries.get(id) !== d) return;
    const waited = Date.now() - d.startedAt;
    if (!isUnreachable(e) || waited >= kGiveUpAfterMs) failed(id, d, e);
    else waitAndRetry(id, d, m, waited, e);
    return;
  }
  d.inFlight = false;
  stored(id, d, m, session);
}

function start(projectId: string, id: string, republish: boolean, opts: DeliveryOptions): void {
  const previous = deliveries.get(id);
  if (previous) end(id, previous);
  deliveries.set(id, {
    projectId,
    startedAt: Date.now(),
    failures: 0,
    inFlight: false,
    timer: null,
    republishHint: republish,
    realtime: opts.realtime ?? currentRealtimeClient,
  });
  void attempt(id);
}

// Stores a message that was just added to the list as "sending" (its hint,
// if it needs one, is already published).
export function deliverMessage(projectId: string, id: string, opts: DeliveryOptions = {}): void {
  start(projectId, id, false, opts);
}

// The user's Retry on a failed own message: sending again, with the same id.
export function retryMessage(projectId: string, id: string, opts: DeliveryOptions = {}): void {
  const m = local(projectId, id);
  if (!m || m.sender !== "me" || m.status !== "error" || deliveries.has(id)) return;
  patch(projectId, id, { status: "sending", waitingForConnection: false });
  start(projectId, id, true, opts);
}

// The user's Delete on a failed own message: gone from the list and the cache.
export function deleteMessage(projectId: string, id: string): void {
  const d = deliveries.get(id);
  if (d) end(id, d);
  messagesStore.getState().removeMessage(projectId, id);
}

// The connection is back: every waiting message is tried now rather than
// at the end of its wait.
export function retryWaitingNow(): void {
  for (const [id, d] of deliveries) if (!d.inFlight && d.timer !== null) void attempt(id);
}

// Forgets every delivery (tests).
export function resetOutbox(): void {
  for (const [id, d] of [...deliveries]) end(id, d);
}
