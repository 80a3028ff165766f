// The steps of an agent's turn as members see them: what the agent does now
// and what it did, by short labels. The hosting machine learns them from its
// host and publishes their changes on the project channel under a message
// name of its own, which clients that do not know it ignore. They are never
// stored.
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

// The channel message name of a batch of step changes of one reply.
export const kAgentStepsName = "agent-steps";
// One step change per message, as hosts published them before batches.
export const kAgentStepName = "agent-step";

interface StepOrigin {
  projectId: string;
  // The reply the steps belong to.
  messageId: string;
  from?: string;
  agentName?: string;
}

// The payload of a batch of step changes on the project channel.
export interface StepsMessage extends StepOrigin {
  steps: AgentStep[];
}

// The payload of one step change (the older form).
export type StepMessage = AgentStep & StepOrigin;

export const kStepKinds: readonly StepKind[] = ["read", "edit", "run", "search", "fetch", "other"];
export const kStepStatuses: readonly StepStatus[] = ["started", "succeeded", "failed"];

// Step changes are drawn at the pace the hosting machine publishes text.
export const kStepIntervalMs = 200;
// Labels are short; a longer one is cut to this.
export const kStepLabelMax = 200;
export const kStepIdMax = 64;
// The most steps one batch carries: at the longest labels it stays far below
// the realtime service's 64 KB per message.
export const kStepsPerMessage = 32;
