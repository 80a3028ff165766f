// Another machine's reply being written here must never hold the chat (the
// composer waits while one streams) longer than its host is alive and working.
// Each reply is watched from its typing notice: every sign of life (text, a
// step, a keep-alive) renews it; 30 s without one, or its host's connection
// leaving the channel's presence, ends it here as interrupted, with the text
// so far kept. Should the host come back and store the reply after all, the
// stored reply replaces the interrupted one.
import { messagesStore } from "../messagesStore.ts";
import { withFailureNote } from "../failureNote.ts";

// The hosting machine shows a sign at least every 10 s while a run lasts.
export const kSilenceLimitMs = 30_000;
export const kWatchTickMs = 1000;

export const interruptedNote = (hostName: string): string => `Interrupted: ${hostName} stopped while answering.`;
const kUnknownHost = "the host";

export interface SignOrigin {
  connectionId?: string;
  hostName?: string;
}

interface Watched {
  projectId: string;
  connectionId?: string;
  hostName?: string;
  lastSign: number;
}

export interface ReplyWatchDeps {
  now(): number;
  isStreaming(projectId: string, replyId: string): boolean;
  interrupt(projectId: string, replyId: string, note: string): void;
  setTimer(tick: () => void, ms: number): () => void;
}

export interface ReplyWatch {
  // A sign of life of a reply written on another machine.
  sign(projectId: string, replyId: string, origin?: SignOrigin): void;
  // The connections present on a project channel now.
  present(projectId: string, connectionIds: readonly string[]): void;
  tick(): void;
  watching(): number;
}

export function createReplyWatch(deps: ReplyWatchDeps): ReplyWatch {
  const replies = new Map<string, Watched>();
  // Connections seen present, per project: only one seen and then gone has
  // left (a presence list read before the host entered says nothing).
  const seen = new Map<string, Set<string>>();
  let stopTimer: (() => void) | null = null;

  const end = (replyId: string, w: Watched): void => {
    replies.delete(replyId);
    if (deps.isStreaming(w.projectId, replyId)) deps.interrupt(w.projectId, replyId, interruptedNote(w.hostName ?? kUnknownHost));
  };

  const idle = (): void => {
    if (replies.size === 0 && stopTimer) {
      stopTimer();
      stopTimer = null;
    }
  };

  const watch: ReplyWatch = {
    sign(projectId, replyId, origin = {}) {
      const known = replies.get(replyId);
      if (!known && !deps.isStreaming(projectId, replyId)) return;
      const w: Watched = known ?? { projectId, lastSign: 0 };
      w.lastSign = deps.now();
      if (origin.connectionId) w.connectionId = origin.connectionId;
      if (origin.hostName) w.hostName = origin.hostName;
      replies.set(replyId, w);
      if (!stopTimer) stopTimer = deps.setTimer(() => watch.tick(), kWatchTickMs);
    },
    present(projectId, connectionIds) {
      const now = new Set(connectionIds);
      const before = seen.get(projectId) ?? new Set<string>();
      for (const [replyId, w] of [...replies]) {
        if (w.projectId === projectId && w.connectionId && before.has(w.connectionId) && !now.has(w.connectionId)) end(replyId, w);
      }
      seen.set(projectId, now);
      idle();
    },
    tick() {
      const at = deps.now();
      for (const [replyId, w] of [...replies]) {
        if (!deps.isStreaming(w.projectId, replyId)) replies.delete(replyId);
        else if (at - w.lastSign >= kSilenceLimitMs) end(replyId, w);
      }
      idle();
    },
    watching: () => replies.size,
  };
  return watch;
}

const streaming = (projectId: string, id: string): boolean =>
  messagesStore.getState().messages[projectId]?.some((m) => m.id === id && m.status === "streaming") ?? false;

// The page's watch.
export const replyWatch = createReplyWatch({
  now: Date.now,
  isStreaming: streaming,
  interrupt: (projectId, replyId, note) => {
    const store = messagesStore.getState();
    const text = store.messages[projectId]?.find((m) => m.id === replyId)?.text ?? "";
    console.warn(`[useAbly] reply ${replyId} interrupted: ${note}`);
    store.replaceMessage(projectId, replyId, withFailureNote(text, note), "error");
  },
  setTimer: (tick, ms) => {
    const timer = setInterval(tick, ms);
    return () => clearInterval(timer);
  },
});
