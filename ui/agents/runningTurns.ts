// Replies this machine has started and not finished, kept in the store: a
// program that dies while its agent answers (killed, crashed, the power gone)
// finds them when it is back and stores, once, that they were interrupted, so
// that the chat's history says what happened. The agent is not run again by
// itself: the interrupted run may have changed files.
import { storage, type JsonValue } from "../platform/storage.ts";
import { errorText } from "../api/errorExtraction.ts";

export const kRunningTurnsKey = "running_turns";

export interface RunningTurn {
  replyId: string;
  projectId: string;
  agentName: string;
  // The message answered.
  answeredId: string;
  userId: string;
  // The task the turn works on, when it is a task's.
  taskId?: string;
  // The page life that started it.
  pageId: string;
}

export const interruptedReply = (hostName: string, agentName: string): string =>
  `Interrupted: ${hostName} stopped while answering. Mention @${agentName} again to run it once more.`;

// This page life; turns of another one found in the store were cut short.
const kPageId = crypto.randomUUID();

let turns: RunningTurn[] | null = null;
let chain: Promise<void> = Promise.resolve();

function isTurn(v: unknown): v is RunningTurn {
  if (typeof v !== "object" || v === null) return false;
  const t = v as Record<string, unknown>;
  return ["replyId", "projectId", "agentName", "answeredId", "userId", "pageId"].every((k) => typeof t[k] === "string");
}

// Every change waits for the one before, so the store sees them in order.
function change(apply: (list: RunningTurn[]) => RunningTurn[]): Promise<void> {
  chain = chain.then(async () => {
    try {
      let current = turns;
      if (!current) {
        const v: unknown = await storage.get(kRunningTurnsKey);
        current = turns = Array.isArray(v) ? (v as unknown[]).filter(isTurn) : [];
      }
      const next = apply(current);
      if (next === current) return;
      turns = next;
      await storage.set(kRunningTurnsKey, turns as unknown as JsonValue);
    } catch (e) {
      console.warn("[useAbly] running turns not saved:", errorText(e));
    }
  });
  return chain;
}

export const turnStarted = (turn: Omit<RunningTurn, "pageId">): Promise<void> => change((list) => [...list, { ...turn, pageId: kPageId }]);

export const turnEnded = (replyId: string): Promise<void> =>
  change((list) => (list.some((t) => t.replyId === replyId) ? list.filter((t) => t.replyId !== replyId) : list));

// The account's turns that an earlier life of the program left unfinished.
// Each stays in the store until its outcome is stored (`turnEnded`).
export async function unfinishedTurns(userId: string): Promise<RunningTurn[]> {
  let found: RunningTurn[] = [];
  await change((list) => {
    found = list.filter((t) => t.userId === userId && t.pageId !== kPageId);
    return list;
  });
  return found;
}

// A new page life, for tests.
export function forgetRunningTurns(): void {
  turns = null;
  chain = Promise.resolve();
}
