// What a hosting machine says about an agent's turn besides its text, on the
// project channel under message names of their own (clients that do not know
// them ignore them). Never stored: they matter only while the turn lasts.
// - "agent-alive": the run of a reply is still going, though it has written
//   nothing new for a while (a tool that runs silent).
// - "agent-waiting": a mention waits for the hosting user to allow the run.

export const kAgentAliveName = "agent-alive";
export const kAgentWaitingName = "agent-waiting";

export interface AliveMessage {
  projectId: string;
  // The reply being written.
  messageId: string;
  from?: string;
  hostName?: string;
  agentName?: string;
}

export interface WaitingMessage {
  projectId: string;
  // The message that mentioned the agent.
  messageId: string;
  agentName: string;
  hostName: string;
  machineName?: string;
  // What it waits for; only the user's approval so far.
  reason: "approval";
}

const kTextMax = 200;

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

// Another member's machine wrote these: a text of the wrong kind or size
// counts as absent.
const text = (v: unknown): string | undefined => (typeof v === "string" && v.length > 0 && v.length <= kTextMax ? v : undefined);

export function readAliveMessage(data: unknown): AliveMessage | null {
  if (!isObject(data)) return null;
  const projectId = text(data.projectId);
  const messageId = text(data.messageId);
  if (!projectId || !messageId) return null;
  const out: AliveMessage = { projectId, messageId };
  for (const key of ["from", "hostName", "agentName"] as const) {
    const value = text(data[key]);
    if (value !== undefined) out[key] = value;
  }
  return out;
}

export function readWaitingMessage(data: unknown): WaitingMessage | null {
  if (!isObject(data) || data.reason !== "approval") return null;
  const projectId = text(data.projectId);
  const messageId = text(data.messageId);
  const agentName = text(data.agentName);
  const hostName = text(data.hostName);
  if (!projectId || !messageId || !agentName || !hostName) return null;
  const out: WaitingMessage = { projectId, messageId, agentName, hostName, reason: "approval" };
  const machineName = text(data.machineName);
  if (machineName !== undefined) out.machineName = machineName;
  return out;
}
