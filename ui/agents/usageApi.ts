// Token usage of agent turns, reported to the service.
import { apiFetch } from "../api/request.ts";
import { errorText } from "../api/errorExtraction.ts";
import type { AgentUsageEvent } from "../platform/hostEvents.ts";
import type { LocalAgentRegistration } from "./localAgentsStore.ts";

export const kMaxUsageEvents = 20;

export interface UsageEvent {
  provider: string;
  model?: string;
  agentId?: string;
  agentName: string;
  agentMachine?: string;
  eventType: "response";
  inputTokens: number;
  outputTokens: number;
  costCents?: number;
  responseId: string;
}

// The usage event of one host `agent-usage` event of a turn.
export function usageEventFrom(
  hostEvent: AgentUsageEvent,
  agent: LocalAgentRegistration,
  agentName: string,
  agentId: string | undefined,
  machineName: string,
  responseId: string,
): UsageEvent {
  const cost = hostEvent.costUsd;
  return {
    provider: hostEvent.provider || agent.agentProvider || "claude",
    ...(hostEvent.model ? { model: hostEvent.model } : {}),
    ...(agentId ? { agentId } : {}),
    agentName,
    ...(machineName ? { agentMachine: machineName } : {}),
    eventType: "response",
    inputTokens: hostEvent.inputTokens,
    outputTokens: hostEvent.outputTokens,
    ...(typeof cost === "number" && Number.isFinite(cost) ? { costCents: Math.round(cost * 100) } : {}),
    responseId,
  };
}

// Sends the first 20 events without waiting; a failure is only logged.
export function reportUsage(projectId: string, events: UsageEvent[]): void {
  if (events.length === 0) return;
  apiFetch(`/api/projects/${encodeURIComponent(projectId)}/usage`, { method: "POST", body: { events: events.slice(0, kMaxUsageEvents) } }).then(
    (res) => {
      if (!res.ok) console.warn(`[usageApi] reportUsage failed: ${res.status}`);
    },
    (e: unknown) => console.warn("[usageApi] reportUsage failed:", errorText(e)),
  );
}
