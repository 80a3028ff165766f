// The steps of an agent's turn as members see them: what the agent does now
// and what it did, by short labels. The hosting machine learns them from its
// host and publishes each change on the project channel under its own message
// name, which clients that do not know it ignore. They are never stored.
import type { AgentStepEvent } from "../../platform/hostEvents.ts";

export type StepKind = AgentStepEvent["kind"];
export type StepStatus = AgentStepEvent["status"];

export interface AgentStep {
  stepId: string;
  kind: StepKind;
  label: string;
  status: StepStatus;
  // Milliseconds since the epoch, by the hosting machine's clock.
  startedAt: number;
  endedAt?: number;
}

// The channel message name of a step change.
export const kAgentStepName = "agent-step";

// The payload of one step change on the project channel.
export interface StepMessage extends AgentStep {
  projectId: string;
  // The reply the step belongs to.
  messageId: string;
  from?: string;
  agentName?: string;
}

export const kStepKinds: readonly StepKind[] = ["read", "edit", "run", "search", "fetch", "other"];
export const kStepStatuses: readonly StepStatus[] = ["started", "succeeded", "failed"];
