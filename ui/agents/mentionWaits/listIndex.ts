// Per message list (the store replaces the array on every change), worked out
// once and shared by every bubble: the agents' answers by the message they
// answer, and the names of the agents that have written.
import type { ChatMessage } from "../../chat/chatTypes.ts";

interface ListIndex {
  answers: Map<string, ChatMessage[]>;
  writers: string[];
}

const indexes = new WeakMap<readonly ChatMessage[], ListIndex>();
const kNone: ChatMessage[] = [];

function indexOf(list: readonly ChatMessage[]): ListIndex {
  let index = indexes.get(list);
  if (index) return index;
  const answers = new Map<string, ChatMessage[]>();
  const writers = new Map<string, string>();
  for (const m of list) {
    const fromAgent = m.agentId !== undefined || (m.sender === "them" && m.status === "streaming");
    if (!fromAgent) continue;
    if (m.agentId && m.senderName) writers.set(m.senderName.toLowerCase(), m.senderName);
    if (!m.parentMessageId) continue;
    const known = answers.get(m.parentMessageId);
    if (known) known.push(m);
    else answers.set(m.parentMessageId, [m]);
  }
  index = { answers, writers: [...writers.values()] };
  indexes.set(list, index);
  return index;
}

export const answersTo = (list: readonly ChatMessage[], messageId: string): ChatMessage[] => indexOf(list).answers.get(messageId) ?? kNone;
export const agentWriters = (list: readonly ChatMessage[]): string[] => indexOf(list).writers;
