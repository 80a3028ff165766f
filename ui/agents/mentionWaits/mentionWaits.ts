// What a person's mention of an agent waits for, as every member's page shows
// it under the message until the agent's reply starts: the hosting user's
// approval (the host said so on the channel), or a host that is not online.
// Pure: the page's stores are read by the caller.
import type { ChatMessage } from "../../chat/chatTypes.ts";
import type { WaitNotice } from "../../chat/turnSignals/waitNotices.ts";
import { sameAgentName } from "../agentNames.ts";
import { mentionsAgent } from "../mentionRules.ts";
import { agentNameKey, type SeenAgent } from "./seenAgents.ts";

// Mentions older than this are the returning host's to answer or report as missed.
export const kWaitWindowMs = 24 * 60 * 60 * 1000;

export type MentionWait =
  | { kind: "approval"; agentName: string; hostName: string; machineName?: string }
  | { kind: "offline"; agentName: string; machineName?: string; lastSeen?: number };

export interface WaitInputs {
  // Names of the agents that replied to or answered this message, any status.
  replies: readonly string[];
  // Names of the agents online in the project now.
  online: readonly string[];
  // Agents known to this page: seen in presence, or from their messages.
  known: Readonly<Record<string, SeenAgent>>;
  notices: readonly WaitNotice[];
  now: number;
}

export function mayWait(message: ChatMessage, now: number): boolean {
  if (message.agentId || !message.text.includes("@")) return false;
  if (message.status !== "done" && message.status !== "sent") return false;
  const at = Date.parse(message.timestamp);
  return !Number.isFinite(at) || now - at <= kWaitWindowMs;
}

export function mentionWaits(message: ChatMessage, inputs: WaitInputs): MentionWait[] {
  if (!mayWait(message, inputs.now)) return [];
  const waits: MentionWait[] = [];
  for (const agent of Object.values(inputs.known)) {
    const name = agent.agentName;
    if (!mentionsAgent(message.text, name)) continue;
    if (inputs.replies.some((r) => sameAgentName(r, name))) continue;
    const notice = inputs.notices.find((n) => sameAgentName(n.agentName, name));
    if (notice) {
      waits.push({ kind: "approval", agentName: name, hostName: notice.hostName, ...(notice.machineName ? { machineName: notice.machineName } : {}) });
    } else if (!inputs.online.some((o) => sameAgentName(o, name))) {
      waits.push({
        kind: "offline",
        agentName: name,
        ...(agent.machineName ? { machineName: agent.machineName } : {}),
        ...(agent.lastSeen !== undefined ? { lastSeen: agent.lastSeen } : {}),
      });
    }
  }
  // In the order the message names them.
  const place = (name: string): number => message.text.toLowerCase().indexOf(`@${name.split(/\s+/)[0]!.toLowerCase()}`);
  return waits.sort((a, b) => place(a.agentName) - place(b.agentName));
}

// The agents a project's page knows: those seen in presence, and those that
// have written in the list (a page opened while their host is away).
export function knownAgents(seen: Readonly<Record<string, SeenAgent>> | undefined, writers: readonly string[]): Record<string, SeenAgent> {
  const known: Record<string, SeenAgent> = {};
  for (const name of writers) known[agentNameKey(name)] = { agentName: name, online: false };
  return { ...known, ...seen };
}

export function waitText(wait: MentionWait, timeAgo: (at: number) => string): string {
  if (wait.kind === "approval") {
    const where = wait.machineName ? ` on ${wait.machineName}` : " on their machine";
    return `Waiting for ${wait.hostName} to allow @${wait.agentName}${where}.`;
  }
  const facts = [wait.machineName, wait.lastSeen !== undefined ? `last seen ${timeAgo(wait.lastSeen)}` : undefined].filter(Boolean);
  const detail = facts.length > 0 ? ` (${facts.join(", ")})` : "";
  return `@${wait.agentName} is offline${detail}. It will answer when its host is back.`;
}
