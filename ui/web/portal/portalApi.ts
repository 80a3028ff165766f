// The client portal's requests: a session from the link token, then the
// project's messages and tasks with the session's own token.
import { apiFetch } from "../../api/request.ts";
import { readTask, type Task } from "../../tasks/taskTypes.ts";
import { linkBaseUrl } from "../linkBaseUrl.ts";
import { readPortalSession, type PortalSession } from "./portalSession.ts";

export const kMessageLimit = 100;
export const kTaskLimit = 50;

export class PortalError extends Error {
  constructor(
    readonly status: number,
    body: string,
  ) {
    super(`Portal request failed (${status}): ${body.slice(0, 200)}`);
    this.name = "PortalError";
  }
}

export interface PortalMessage {
  id: string;
  senderName: string;
  senderType: string;
  type: string;
  text: string;
  createdAt: string;
  attachments: string[];
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const str = (v: unknown): string => (typeof v === "string" ? v : "");

async function portalCall(path: string, init: { bearer?: string; body?: object }): Promise<unknown> {
  const res = await apiFetch(path, {
    method: init.body ? "POST" : "GET",
    auth: init.bearer ? { bearer: init.bearer } : "none",
    baseUrl: linkBaseUrl(),
    ...(init.body ? { body: init.body } : {}),
  });
  const text = await res.text();
  if (!res.ok) throw new PortalError(res.status, text);
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return null;
  }
}

const dataOf = (body: unknown): unknown => (isObject(body) && "data" in body ? body.data : body);
const listOf = (data: unknown, key: string): unknown[] => (Array.isArray(data) ? data : isObject(data) && Array.isArray(data[key]) ? data[key] : []);

export async function createPortalSession(linkToken: string): Promise<PortalSession> {
  const session = readPortalSession(dataOf(await portalCall("/api/portal/session", { body: { token: linkToken } })));
  if (!session) throw new PortalError(200, "the answer carried no portal token");
  return session;
}

export function readPortalMessage(v: unknown): PortalMessage | null {
  if (!isObject(v) || typeof v.id !== "string") return null;
  const metadata = isObject(v.metadata) ? v.metadata : {};
  const attachments = Array.isArray(metadata.attachments) ? metadata.attachments.filter(isObject).map((a) => str(a.filename)) : [];
  return { id: v.id, senderName: str(v.senderName), senderType: str(v.senderType), type: str(v.type), text: str(v.text), createdAt: str(v.createdAt), attachments };
}

// Oldest first.
export async function fetchPortalMessages(portalToken: string): Promise<PortalMessage[]> {
  const body = await portalCall(`/api/portal/messages?limit=${kMessageLimit}`, { bearer: portalToken });
  const messages = listOf(dataOf(body), "messages").map(readPortalMessage).filter((m): m is PortalMessage => m !== null);
  return messages.sort((a, b) => Date.parse(a.createdAt) - Date.parse(b.createdAt));
}

export async function fetchPortalTasks(portalToken: string): Promise<Task[]> {
  const body = await portalCall(`/api/portal/tasks?limit=${kTaskLimit}`, { bearer: portalToken });
  return listOf(dataOf(body), "tasks").map(readTask).filter((t): t is Task => t !== null);
}
