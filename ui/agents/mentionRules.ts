// When a local agent answers a message: an @-mention of its name, limited by
// the reply chain so that agents cannot keep talking to each other for ever.
import type { ChannelMessage, ChatMessage } from "../chat/chatTypes.ts";

// At this depth of agent replies following one another, agents stop answering.
export const kMaxChainDepth = 3;
// Parent links are walked at most this far; a broken list may hold a cycle.
export const kMaxChainSteps = 50;

const kUnnamedAgent = "agent";

const escapeRegExp = (s: string): string => s.replace(/[.*+?^${}()|[\]\\/]/g, "\\$&");

// "@" then the name (its words separated by any white space, or written
// together), then no letter, digit or "_".
function mentionPattern(agentName: string): RegExp | null {
  const name = agentName.trim();
  if (!name) return null;
  const spaced = name.split(/\s+/).map(escapeRegExp).join("\\s+");
  const joined = escapeRegExp(name.replace(/\s+/g, ""));
  return new RegExp(`@(?:${spaced}|${joined})(?![\\p{L}\\p{N}_])`, "iu");
}

export function mentionsAgent(text: string, agentName: string): boolean {
  return mentionPattern(agentName)?.test(text) ?? false;
}

export function shouldAnswer(text: string, agentName: string, depth: number, chain: string[]): boolean {
  return depth < kMaxChainDepth && !chain.includes(agentName.toLowerCase()) && mentionsAgent(text, agentName);
}

// The depth and the agents already in the chain of an agent's message that
// has just been received; `list` is the project's local message list.
export function replyChain(payload: ChannelMessage, list: ChatMessage[]): { depth: number; chain: string[] } {
  const chain: string[] = [];
  const add = (name: string | undefined): void => {
    const lower = (name || kUnnamedAgent).toLowerCase();
    if (!chain.includes(lower)) chain.push(lower);
  };
  add(payload.agentName || payload.fromUsername);

  const byId = new Map(list.map((m) => [m.id, m]));
  const parentId = payload.parentMessageId;
  if (parentId && byId.has(parentId)) {
    let depth = 1;
    let current = byId.get(parentId);
    for (let step = 0; step < kMaxChainSteps && current?.agentId; step++) {
      depth++;
      add(current.senderName);
      current = current.parentMessageId ? byId.get(current.parentMessageId) : undefined;
    }
    return { depth, chain };
  }

  let count = 0;
  for (let i = list.length - 1; i >= 0; i--) {
    const m = list[i]!;
    if (m.status === "streaming" || m.status === "sending") continue;
    if (!m.agentId) break;
    count++;
    add(m.senderName);
  }
  return { depth: Math.max(count, 1), chain };
}
