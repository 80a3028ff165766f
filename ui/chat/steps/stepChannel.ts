// Step changes that arrive on a project channel, published by the machine that
// hosts the agent. Its own publications come back to it and are skipped, and so
// are changes for a reply this client already holds as final: the channel
// replays its last two minutes on attaching, and a reloaded page shows the
// stored replies without their steps.
import type { RealtimeMessage } from "../../realtime/realtimeTypes.ts";
import { messagesStore } from "../messagesStore.ts";
import { readStepChanges } from "./readStepMessage.ts";
import { stepsStore } from "./stepsStore.ts";
import { kAgentStepName, kAgentStepsName, kStepIntervalMs } from "./stepTypes.ts";
import { createStepPacer } from "./stepPacer.ts";
import { replyWatch } from "../turnSignals/replyWatch.ts";

const pacer = createStepPacer((projectId, messageId, steps) => stepsStore.getState().applySteps(projectId, messageId, steps), kStepIntervalMs);

export const isStepMessage = (message: RealtimeMessage): boolean => message.name === kAgentStepsName || message.name === kAgentStepName;

export function handleStepMessage(projectId: string, message: RealtimeMessage, ownConnectionId: string | null): void {
  if (message.connectionId !== undefined && ownConnectionId !== null && message.connectionId === ownConnectionId) return;
  const changes = readStepChanges(message);
  if (!changes || changes.projectId !== projectId) return;
  const reply = messagesStore.getState().messages[projectId]?.find((m) => m.id === changes.messageId);
  if (reply && reply.status !== "streaming") return;
  for (const step of changes.steps) pacer.add(projectId, changes.messageId, step);
  replyWatch.sign(projectId, changes.messageId, { connectionId: message.connectionId });
}
