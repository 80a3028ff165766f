// What a returning host does with what it read back of one project: which
// messages each local agent answers now (oldest first), and which it reports
// as missed instead. Pure; the messages are the service's stored records.
import type { ServerMessage } from "../../chat/chatTypes.ts";

// One read of the service's history: it gives the newest messages only.
export const kCatchUpReadLimit = 200;
// Older mentions are reported as missed rather than run.
export const kMaxCatchUpAgeMs = 24 * 60 * 60 * 1000;
// More than this for one agent in one return, and the older ones are reported as missed.
export const kMaxCatchUpAnswers = 20;

export interface Candidate<T> {
  message: ServerMessage;
  // The agent (its key) and what answering needs.
  agentKey: string;
  item: T;
}

export interface AgentPlan<T> {
  answer: Candidate<T>[];
  missed: Candidate<T>[];
}

export interface CatchUpPlan<T> {
  byAgent: Map<string, AgentPlan<T>>;
  // Messages after the cursor may be older than the oldest one read back.
  beyondReach: boolean;
}

const time = (iso: string): number => Date.parse(iso);

// The records after the cursor, oldest first.
export function afterCursor(page: readonly ServerMessage[], cursorAt: string): ServerMessage[] {
  const from = time(cursorAt);
  return page.filter((m) => time(m.createdAt) > from).sort((a, b) => time(a.createdAt) - time(b.createdAt));
}

// Whether the read may have missed messages after the cursor: it came back
// full, and even its oldest message is newer than the cursor.
export function beyondReach(page: readonly ServerMessage[], cursorAt: string, limit = kCatchUpReadLimit): boolean {
  if (page.length < limit) return false;
  const oldest = Math.min(...page.map((m) => time(m.createdAt)));
  return oldest > time(cursorAt);
}

export function planCatchUp<T>(candidates: readonly Candidate<T>[], beyond: boolean, now: number, maxAnswers = kMaxCatchUpAnswers): CatchUpPlan<T> {
  const byAgent = new Map<string, AgentPlan<T>>();
  for (const c of candidates) {
    const plan = byAgent.get(c.agentKey) ?? { answer: [], missed: [] };
    byAgent.set(c.agentKey, plan);
    if (now - time(c.message.createdAt) > kMaxCatchUpAgeMs) plan.missed.push(c);
    else plan.answer.push(c);
  }
  for (const plan of byAgent.values()) {
    plan.answer.sort((a, b) => time(a.message.createdAt) - time(b.message.createdAt));
    // The newest are answered: what was asked last matters most now.
    const over = plan.answer.length - maxAnswers;
    if (over > 0) plan.missed.push(...plan.answer.splice(0, over));
    plan.missed.sort((a, b) => time(a.message.createdAt) - time(b.message.createdAt));
  }
  return { byAgent, beyondReach: beyond };
}
