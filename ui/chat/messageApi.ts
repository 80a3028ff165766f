// The service's message store: the latest history of a project, and storing
// a new message (which the service then publishes on the project channel).
import { apiFetch, readJson } from "../api/request.ts";
import { errorDetailOf, MessageApiError } from "../api/errorExtraction.ts";
import type { ChatMessage, ServerMessage } from "./chatTypes.ts";
import { toChatMessage } from "./serverMessage.ts";

const kBodyExcerpt = 200;
// A send that gets no reply within this is given up and tried again (the
// outbox), with the same id: the service stores an id once.
export const kSendTimeLimitMs = 30_000;

export interface NewMessage {
  id?: string;
  agentId?: string;
  type?: ServerMessage["type"];
  text: string;
  parentMessageId?: string;
  mentions?: string[];
}

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

const messagesPath = (projectId: string): string => `/api/projects/${encodeURIComponent(projectId)}/messages`;

// The latest `limit` stored messages, as the service stores them.
export async function fetchServerMessages(baseUrl: string, token: string, projectId: string, limit: number): Promise<ServerMessage[]> {
  const res = await apiFetch(messagesPath(projectId), { baseUrl, auth: { bearer: token }, query: { limit } });
  if (!res.ok) {
    const text = await res.text().catch(() => "");
    throw new Error(`fetchMessages ${res.status}: ${text.slice(0, kBodyExcerpt)}`);
  }
  const body = await readJson(res);
  const data = isObject(body) && Array.isArray(body.data) ? body.data.filter(isObject) : [];
  return data as unknown as ServerMessage[];
}

export async function fetchMessages(baseUrl: string, token: string, projectId: string, userId: string | null, limit: number): Promise<ChatMessage[]> {
  return (await fetchServerMessages(baseUrl, token, projectId, limit)).map((m) => toChatMessage(m, userId));
}

export async function persistMessage(baseUrl: string, token: string, projectId: string, message: NewMessage): Promise<ServerMessage> {
  const { id, agentId, type, text, parentMessageId, mentions } = message;
  const res = await apiFetch(messagesPath(projectId), {
    method: "POST",
    baseUrl,
    auth: { bearer: token },
    body: { id, agentId, type, text, parentMessageId, mentions },
    timeLimitMs: kSendTimeLimitMs,
  });
  if (!res.ok) throw new MessageApiError(res.status, await errorDetailOf(res));
  const body = await readJson(res);
  if (!isObject(body) || !isObject(body.data)) throw new MessageApiError(res.status, "the reply carries no message");
  return body.data as unknown as ServerMessage;
}
