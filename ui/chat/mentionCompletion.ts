// @-mention completion in the composer: the query at the caret, the online
// agents that match it, and the text after choosing one.
import type { OnlineAgent } from "../realtime/onlineList.ts";

export interface MentionQuery {
  // Index of the "@".
  start: number;
  query: string;
}

const isSpace = (ch: string): boolean => /\s/.test(ch);

// The text between the last "@" before the caret and the caret, when that "@"
// starts a word and nothing in between is white space.
export function mentionQueryAt(text: string, caret: number): MentionQuery | null {
  if (caret <= 0) return null;
  const start = text.lastIndexOf("@", caret - 1);
  if (start < 0) return null;
  if (start > 0 && !isSpace(text[start - 1]!)) return null;
  const query = text.slice(start + 1, caret);
  if (/\s/.test(query)) return null;
  return { start, query };
}

export function mentionCandidates(agents: readonly OnlineAgent[], query: string): OnlineAgent[] {
  const q = query.toLowerCase();
  return agents.filter((a) => a.agentName.toLowerCase().includes(q));
}

// Replaces the "@" and the query with "@{name} "; the caret goes after it.
export function insertMention(text: string, mention: MentionQuery, name: string): { text: string; caret: number } {
  const inserted = `@${name} `;
  const end = mention.start + 1 + mention.query.length;
  return { text: text.slice(0, mention.start) + inserted + text.slice(end), caret: mention.start + inserted.length };
}
