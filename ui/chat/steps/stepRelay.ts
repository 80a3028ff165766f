// On the hosting machine: each step the host reports for a reply is shown here
// and published on the project channel, one channel message per change.
import type { AgentStepEvent } from "../../platform/hostEvents.ts";
import { errorText } from "../../api/errorExtraction.ts";
import type { RealtimeChannel } from "../../realtime/realtimeTypes.ts";
import { stepsStore } from "./stepsStore.ts";
import { kAgentStepName, type AgentStep, type StepMessage } from "./stepTypes.ts";
import { createStepPacer } from "./stepPacer.ts";
import { kStepIntervalMs } from "./stepChannel.ts";

export interface StepRelayTurn {
  channel: RealtimeChannel;
  projectId: string;
  messageId: string;
  from: string;
  agentName: string;
}

export function createStepRelay(turn: StepRelayTurn, now: () => number = Date.now): (event: AgentStepEvent) => void {
  const started = new Map<string, number>();
  // Shown here at the pace the others see them; published as they come.
  const pacer = createStepPacer((projectId, messageId, steps) => stepsStore.getState().applySteps(projectId, messageId, steps), kStepIntervalMs, now);
  return (event) => {
    const at = now();
    const startedAt = started.get(event.stepId) ?? at;
    if (event.status === "started") started.set(event.stepId, at);
    else started.delete(event.stepId);
    const step: AgentStep = { stepId: event.stepId, kind: event.kind, label: event.label, status: event.status, startedAt };
    if (event.status !== "started") step.endedAt = at;
    pacer.add(turn.projectId, turn.messageId, step);
    const message: StepMessage = { ...step, projectId: turn.projectId, messageId: turn.messageId, from: turn.from, agentName: turn.agentName };
    turn.channel.publish(kAgentStepName, message).catch((e: unknown) => console.warn("[useAbly] step publish failed:", errorText(e)));
  };
}
