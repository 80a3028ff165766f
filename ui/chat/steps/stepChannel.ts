// Step changes that arrive on a project channel, published by the machine that
// hosts the agent. Its own publications come back to it and are skipped, and so
// are changes for a reply this client already holds as final: the channel
// replays its last two minutes on attaching, and a reloaded page shows the
// stored replies without their steps.
import type { RealtimeMessage } from "../../realtime/realtimeTypes.ts";
import { messagesStore } from "../messagesStore.ts";
import { readStepMessage } from "./readStepMessage.ts";
import { stepsStore } from "./stepsStore.ts";
import { kAgentStepName, type AgentStep } from "./stepTypes.ts";
import { createStepPacer } from "./stepPacer.ts";
import { replyWatch } from "../turnSignals/replyWatch.ts";

// Step changes are drawn at the pace the hosting machine publishes text.
export const kStepIntervalMs = 200;
const pacer = createStepPacer((projectId, messageId, steps) => stepsStore.getState().applySteps(projectId, messageId, steps), kStepIntervalMs);

export const isStepMessage = (message: RealtimeMessage): boolean => message.name === kAgentStepName;

export function handleStepMessage(projectId: string, message: RealtimeMessage, ownConnectionId: string | null): void {
  if (message.connectionId !== undefined && ownConnectionId !== null && message.connectionId === ownConnectionId) return;
  const payload = readStepMessage(message.data);
  if (!payload || payload.projectId !== projectId) return;
  const reply = messagesStore.getState().messages[projectId]?.find((m) => m.id === payload.messageId);
  if (reply && reply.status !== "streaming") return;
  const step: AgentStep = { stepId: payload.stepId, kind: payload.kind, label: payload.label, status: payload.status, startedAt: payload.startedAt };
  if (payload.endedAt !== undefined) step.endedAt = payload.endedAt;
  pacer.add(projectId, payload.messageId, step);
  replyWatch.sign(projectId, payload.messageId, { connectionId: message.connectionId });
}
