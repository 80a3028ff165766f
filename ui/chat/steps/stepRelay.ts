// On the hosting machine: each step the host reports for a reply is shown here
// and published on the project channel. An agent may call dozens of tools a
// second, and the connection carries at most 50 messages a second (the
// realtime service's limit), the reply's text among them: so step changes are
// gathered per reply and published a few times a second, only the latest
// change of each step, and the reply's text never waits behind its steps.
import type { AgentStepEvent } from "../../platform/hostEvents.ts";
import { errorText } from "../../api/errorExtraction.ts";
import type { RealtimeChannel } from "../../realtime/realtimeTypes.ts";
import { stepsStore } from "./stepsStore.ts";
import { kAgentStepsName, kStepIntervalMs, kStepLabelMax, kStepsPerMessage, type AgentStep, type StepsMessage } from "./stepTypes.ts";
import { createStepPacer } from "./stepPacer.ts";

// At most two step messages a second per reply, however fast its tools run.
export const kStepPublishIntervalMs = 500;

export interface StepRelayTurn {
  channel: RealtimeChannel;
  projectId: string;
  messageId: string;
  from: string;
  agentName: string;
}

export interface StepRelay {
  step(event: AgentStepEvent): void;
  // The run ended: the changes still waiting are shown and published now.
  flush(): void;
}

export function createStepRelay(turn: StepRelayTurn, now: () => number = Date.now): StepRelay {
  const started = new Map<string, number>();
  // Shown here at the pace the others draw them.
  const shown = createStepPacer((projectId, messageId, steps) => stepsStore.getState().applySteps(projectId, messageId, steps), kStepIntervalMs, now);
  const published = createStepPacer(
    (projectId, messageId, steps) => {
      const message: StepsMessage = { projectId, messageId, from: turn.from, agentName: turn.agentName, steps };
      turn.channel.publish(kAgentStepsName, message).catch((e: unknown) => console.warn("[useAbly] step publish failed:", errorText(e)));
    },
    kStepPublishIntervalMs,
    now,
    kStepsPerMessage,
  );
  return {
    step(event) {
      const at = now();
      const startedAt = started.get(event.stepId) ?? at;
      if (event.status === "started") started.set(event.stepId, at);
      else started.delete(event.stepId);
      const step: AgentStep = { stepId: event.stepId, kind: event.kind, label: event.label.slice(0, kStepLabelMax), status: event.status, startedAt };
      if (event.status !== "started") step.endedAt = at;
      shown.add(turn.projectId, turn.messageId, step);
      published.add(turn.projectId, turn.messageId, step);
    },
    flush() {
      shown.flush();
      published.flush();
    },
  };
}
