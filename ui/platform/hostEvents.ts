// Host events of agent runs, delivered to a handler with their payload only.
import { hostIpc, isDesktop, type Unlisten } from "./hostIpc.ts";

export interface AgentChunkEvent {
  responseId: string;
  chunk: string;
  done: boolean;
  error: string | null;
}

export interface AgentSessionEvent {
  responseId: string;
  sessionId: string;
}

export interface AgentUsageEvent {
  responseId: string;
  provider: string;
  model: string | null;
  inputTokens: number;
  outputTokens: number;
  costUsd: number | null;
}

export interface AgentAuthFallbackEvent {
  responseId: string;
  message: string;
}

// A tool call of a run's turn began or ended: a short label of what it does,
// never its input or output.
export interface AgentStepEvent {
  responseId: string;
  stepId: string;
  kind: "read" | "edit" | "run" | "search" | "fetch" | "other";
  label: string;
  status: "started" | "succeeded" | "failed";
}

export interface NotificationActivatedEvent {
  target: string;
}

export interface HostEvents {
  "agent-chunk": AgentChunkEvent;
  "agent-session": AgentSessionEvent;
  "agent-usage": AgentUsageEvent;
  "agent-auth-fallback": AgentAuthFallbackEvent;
  "agent-step": AgentStepEvent;
  "notification-activated": NotificationActivatedEvent;
}

export async function listenHostEvent<E extends keyof HostEvents>(
  event: E,
  handler: (payload: HostEvents[E]) => void,
): Promise<Unlisten> {
  if (!isDesktop) return () => {};
  return hostIpc().listen<HostEvents[E]>(event, (envelope) => handler(envelope.payload));
}
