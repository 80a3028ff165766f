// The replies this machine's agents are writing right now, so that the chat
// window can offer Stop on them, and the stop itself.
import { create } from "zustand";
import { stopAgentRun } from "../platform/agentRun.ts";
import { errorText } from "../api/errorExtraction.ts";

// The final chunk's error of a run the user stopped.
export const kStoppedByUser = "Stopped by the user.";

export interface LocalTurnsState {
  running: ReadonlySet<string>;
  started(replyId: string): void;
  ended(replyId: string): void;
}

export const localTurnsStore = create<LocalTurnsState>()((set) => ({
  running: new Set(),
  started: (replyId) => set((s) => ({ running: new Set(s.running).add(replyId) })),
  ended: (replyId) =>
    set((s) => {
      if (!s.running.has(replyId)) return s;
      const running = new Set(s.running);
      running.delete(replyId);
      return { running };
    }),
}));

// Asks the host to end the run; its final chunk then carries kStoppedByUser.
export function stopLocalTurn(replyId: string): void {
  if (!localTurnsStore.getState().running.has(replyId)) return;
  stopAgentRun(replyId).catch((e: unknown) => console.warn("[ChatWindow] stop_agent_run failed:", errorText(e)));
}
