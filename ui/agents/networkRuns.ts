// Network turns running on this machine: one run's whole output collected from
// the host events, and, per conversation, the run under way so that the
// threads view can stop it.
import { create } from "zustand";
import { runAgentStream, stopAgentRun, type AgentRunRequest } from "../platform/agentRun.ts";
import { listenHostEvent } from "../platform/hostEvents.ts";
import type { Unlisten } from "../platform/hostIpc.ts";
import { errorText } from "../api/errorExtraction.ts";
import type { RunOutput } from "./networkTurn.ts";

export interface NetworkRunsState {
  // Conversation (thread or board) id → response id of the run answering it.
  running: ReadonlyMap<string, string>;
  started(conversationId: string, responseId: string): void;
  ended(conversationId: string, responseId: string): void;
}

export const networkRunsStore = create<NetworkRunsState>()((set) => ({
  running: new Map(),
  started: (conversationId, responseId) => set((s) => ({ running: new Map(s.running).set(conversationId, responseId) })),
  ended: (conversationId, responseId) =>
    set((s) => {
      if (s.running.get(conversationId) !== responseId) return s;
      const running = new Map(s.running);
      running.delete(conversationId);
      return { running };
    }),
}));

// Runs the agent and resolves with everything it wrote; a final error chunk
// (a stop included) rejects with its text.
export async function collectRun(request: AgentRunRequest, conversationId: string): Promise<RunOutput> {
  const { responseId } = request;
  let output = "";
  let sessionId: string | null = null;
  const unlisteners: Unlisten[] = [];
  const runs = networkRunsStore.getState();
  runs.started(conversationId, responseId);
  try {
    return await new Promise<RunOutput>((resolve, reject) => {
      Promise.all([
        listenHostEvent("agent-chunk", (e) => {
          if (e.responseId !== responseId) return;
          if (e.error) reject(new Error(e.error));
          else if (e.done) resolve({ output: output + e.chunk, sessionId });
          else output += e.chunk;
        }),
        listenHostEvent("agent-session", (e) => {
          if (e.responseId === responseId) sessionId = e.sessionId;
        }),
      ])
        .then((subscribed) => {
          unlisteners.push(...subscribed);
          return runAgentStream(request);
        })
        .catch(reject);
    });
  } finally {
    for (const u of unlisteners) u();
    runs.ended(conversationId, responseId);
  }
}

// Asks the host to end the conversation's run; its final chunk then fails the turn.
export function stopNetworkRun(conversationId: string): void {
  const responseId = networkRunsStore.getState().running.get(conversationId);
  if (!responseId) return;
  stopAgentRun(responseId).catch((e: unknown) => console.warn("[network] stop_agent_run failed:", errorText(e)));
}
