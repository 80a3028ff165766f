// Hands each project channel message to what owns its name: chat traffic to
// the project's dispatcher, agent control to the local agents, the steps of
// agent turns to their store, keep-alives and approval waits to theirs, task
// events to the task store (and, on the desktop, to task pick-up).
import { isDesktop } from "../platform/hostIpc.ts";
import { currentRealtimeClient } from "../realtime/realtimeClient.ts";
import type { RealtimeChannel, RealtimeMessage } from "../realtime/realtimeTypes.ts";
import { createMessageDispatcher } from "../chat/messageDispatcher.ts";
import { HintCache } from "../chat/hintCache.ts";
import { handleAgentControl } from "../agents/agentControl.ts";
import { agentResponsePipeline } from "../agents/responsePipeline.ts";
import { isTaskMessage } from "../tasks/taskEvents.ts";
import { handleTaskEvent } from "../tasks/handleTaskEvent.ts";
import { handleStepMessage, isStepMessage } from "../chat/steps/stepChannel.ts";
import { handleTurnSignal, isTurnSignal } from "../chat/turnSignals/turnSignalChannel.ts";

export type ChannelRouter = (projectId: string, message: RealtimeMessage, channel: RealtimeChannel) => void;

export function createChannelRouter(): ChannelRouter {
  const hints = new HintCache();
  const dispatchers = new Map<string, (message: RealtimeMessage) => void>();
  return (projectId, message, channel) => {
    if (message.name === "agent-control") {
      handleAgentControl(projectId, message);
      return;
    }
    if (isStepMessage(message)) {
      handleStepMessage(projectId, message, currentRealtimeClient()?.connectionId() ?? null);
      return;
    }
    if (isTurnSignal(message)) {
      handleTurnSignal(projectId, message, currentRealtimeClient()?.connectionId() ?? null);
      return;
    }
    if (isTaskMessage(message)) {
      handleTaskEvent(projectId, message, channel, isDesktop);
      return;
    }
    if (message.name !== "message") return;
    let dispatch = dispatchers.get(projectId);
    if (!dispatch) {
      dispatch = createMessageDispatcher(projectId, {
        channel,
        isDesktop,
        ownConnectionId: () => currentRealtimeClient()?.connectionId() ?? null,
        hints,
        pipeline: isDesktop ? agentResponsePipeline : null,
      });
      dispatchers.set(projectId, dispatch);
    }
    dispatch(message);
  };
}
