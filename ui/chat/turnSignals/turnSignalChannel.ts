// Keep-alives and approval waits that arrive on a project channel. A machine's
// own publications come back to it and are skipped.
import type { RealtimeMessage } from "../../realtime/realtimeTypes.ts";
import { kAgentAliveName, kAgentWaitingName, readAliveMessage, readWaitingMessage } from "./signalTypes.ts";
import { replyWatch } from "./replyWatch.ts";
import { waitNoticesStore } from "./waitNotices.ts";

export const isTurnSignal = (message: RealtimeMessage): boolean => message.name === kAgentAliveName || message.name === kAgentWaitingName;

export function handleTurnSignal(projectId: string, message: RealtimeMessage, ownConnectionId: string | null): void {
  if (message.connectionId !== undefined && ownConnectionId !== null && message.connectionId === ownConnectionId) return;
  if (message.name === kAgentAliveName) {
    const alive = readAliveMessage(message.data);
    if (alive && alive.projectId === projectId) replyWatch.sign(projectId, alive.messageId, { connectionId: message.connectionId, hostName: alive.hostName });
    return;
  }
  const waiting = readWaitingMessage(message.data);
  if (!waiting || waiting.projectId !== projectId) return;
  waitNoticesStore.getState().add(waiting.messageId, {
    agentName: waiting.agentName,
    hostName: waiting.hostName,
    ...(waiting.machineName ? { machineName: waiting.machineName } : {}),
  });
}
