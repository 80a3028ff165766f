// Applies the chat traffic of one project channel to the message lists, and
// hands finished messages to the agent response pipeline on the desktop.
import { authStore } from "../session/authStore.ts";
import type { AgentPipeline } from "./pipelineTypes.ts";
import type { RealtimeChannel, RealtimeMessage } from "../realtime/realtimeTypes.ts";
import type { AttachmentInfo, ChannelMessage, ChatMessage } from "./chatTypes.ts";
import { readChannelMessage } from "./channelPayload.ts";
import type { HintCache } from "./hintCache.ts";
import { messagesStore } from "./messagesStore.ts";
import { parentSummary } from "./parentSummary.ts";
import { createChunkPacer } from "./chunkPacer.ts";
import { withFailureNote } from "./failureNote.ts";
import { replyWatch } from "./turnSignals/replyWatch.ts";
import { waitNoticesStore } from "./turnSignals/waitNotices.ts";

export interface DispatcherDeps {
  channel: RealtimeChannel;
  isDesktop: boolean;
  ownConnectionId(): string | null;
  hints: HintCache;
  pipeline: AgentPipeline | null;
  now?: () => number;
  // How often streaming replies of other clients are redrawn; 0 applies each
  // chunk as it comes.
  chunkIntervalMs?: number;
}

// A hosting client publishes its reply in batches every 200 ms; chunks that
// come faster (several agents at once, another client) are gathered to that
// pace, so that the list is not laid out again for each.
export const kChunkIntervalMs = 200;

const kChatMessageName = "message";

// What the dispatcher knows about one channel message besides its payload.
interface Origin {
  byClient: boolean;
  ownEcho: boolean;
  senderId: string | undefined;
  fromAgent: boolean;
  mine: boolean;
}

const nonEmpty = (list: AttachmentInfo[] | undefined): AttachmentInfo[] | undefined => (list && list.length > 0 ? list : undefined);

export function createMessageDispatcher(projectId: string, deps: DispatcherDeps): (message: RealtimeMessage) => void {
  const now = deps.now ?? Date.now;
  const isoNow = (): string => new Date(now()).toISOString();
  const store = () => messagesStore.getState();
  const localMessage = (id: string): ChatMessage | undefined => store().messages[projectId]?.find((m) => m.id === id);
  const chunks = createChunkPacer((id, text) => store().appendChunk(projectId, id, text), deps.chunkIntervalMs ?? kChunkIntervalMs, now);

  function onMeta(payload: ChannelMessage, message: RealtimeMessage): void {
    if (!message.clientId || !payload.messageId) return;
    deps.hints.put(payload.messageId, {
      clientId: message.clientId,
      ...(payload.executionMode ? { executionMode: payload.executionMode } : {}),
      ...(payload.attachments ? { attachments: payload.attachments } : {}),
    });
  }

  function onStoredMessage(payload: ChannelMessage, id: string, origin: Origin): void {
    const local = localMessage(id);
    const hint = origin.fromAgent ? null : deps.hints.take(id, payload.from);
    const mode = payload.executionMode ?? hint?.executionMode ?? local?.executionMode;
    const attachments = nonEmpty(payload.attachments) ?? nonEmpty(hint?.attachments) ?? local?.attachments;
    const parentId = payload.parentMessageId ?? undefined;
    const parentMessage = parentId && !origin.fromAgent ? parentSummary(store().messages[projectId], parentId) : undefined;
    store().upsertMessage(projectId, {
      id,
      conversationId: projectId,
      sender: origin.mine ? "me" : "them",
      senderName: payload.fromUsername ?? local?.senderName ?? "",
      text: payload.text ?? local?.text ?? "",
      timestamp: payload.createdAt ?? isoNow(),
      status: "done",
      executionMode: mode,
      attachments,
      parentMessageId: parentId,
      parentMessage,
      agentId: payload.agentId ?? undefined,
    });
    if (deps.isDesktop && deps.pipeline && !origin.fromAgent && payload.isTaskNotification !== true) {
      deps.pipeline.onPersonMessage({
        projectId,
        channel: deps.channel,
        payload,
        senderId: origin.senderId ?? "",
        mode: mode ?? "auto",
        attachments: attachments ?? [],
      });
    }
  }

  function onTyping(payload: ChannelMessage, origin: Origin, connectionId: string | undefined): void {
    if (origin.ownEcho) return;
    const id = payload.responseId ?? `typing-${payload.from ?? ""}-${now()}`;
    store().addMessage({
      id,
      conversationId: projectId,
      sender: "them",
      senderName: payload.fromUsername ?? "",
      text: "",
      timestamp: isoNow(),
      status: "streaming",
      ...(payload.agentId ? { agentId: payload.agentId } : {}),
      // Which message it answers, so that what the mention waited for clears.
      ...(payload.parentMessageId ? { parentMessageId: payload.parentMessageId } : {}),
    });
    replyWatch.sign(projectId, id, { connectionId, hostName: payload.hostName });
    if (payload.parentMessageId && payload.fromUsername) waitNoticesStore.getState().answered(payload.parentMessageId, payload.fromUsername);
  }

  function onFinalReply(payload: ChannelMessage, id: string, origin: Origin): void {
    const local = localMessage(id);
    store().upsertMessage(projectId, {
      id,
      conversationId: projectId,
      sender: origin.mine ? "me" : "them",
      senderName: payload.fromUsername ?? local?.senderName ?? "",
      text: payload.text ?? local?.text ?? "",
      timestamp: payload.createdAt ?? local?.timestamp ?? isoNow(),
      status: payload.type === "error" ? "error" : "done",
      parentMessageId: payload.parentMessageId ?? undefined,
      agentId: payload.agentId ?? undefined,
    });
    if (payload.parentMessageId && payload.fromUsername) waitNoticesStore.getState().answered(payload.parentMessageId, payload.fromUsername);
    if (deps.isDesktop && deps.pipeline && payload.type === "response" && origin.fromAgent && payload.text) {
      deps.pipeline.onAgentMessage({ projectId, channel: deps.channel, payload, senderId: origin.senderId ?? "" });
    }
  }

  // A host that could not store its agent's reply says so on the channel; it
  // matters only while that reply is still being written here.
  function onClientError(payload: ChannelMessage, id: string, origin: Origin): void {
    if (origin.ownEcho) return;
    const local = localMessage(id);
    if (!local || local.status !== "streaming") return;
    store().replaceMessage(projectId, id, withFailureNote(local.text, payload.text ?? ""), "error");
  }

  return (message) => {
    if (message.name !== kChatMessageName) return;
    const payload = readChannelMessage(message.data);
    if (!payload || payload.projectId !== projectId) return;
    const byClient = Boolean(message.clientId);
    // Finished messages count only as the service publishes them.
    if (byClient && (payload.type === "message" || payload.type === "response")) return;

    const own = deps.ownConnectionId();
    const fromAgent = payload.isAgentMessage === true;
    const origin: Origin = {
      byClient,
      ownEcho: message.connectionId !== undefined && own !== null && message.connectionId === own,
      senderId: message.clientId || payload.from,
      fromAgent,
      mine: !fromAgent && payload.from !== undefined && payload.from === authStore.getState().userId,
    };

    const id = payload.messageId;
    if (payload.type !== "chunk") chunks.flush();
    switch (payload.type) {
      case "meta":
        onMeta(payload, message);
        return;
      case "typing":
        onTyping(payload, origin, message.connectionId);
        return;
      case "chunk":
        if (origin.ownEcho || !id) return;
        chunks.add(id, payload.text ?? "");
        replyWatch.sign(projectId, id, { connectionId: message.connectionId });
        return;
      case "message":
        if (id) onStoredMessage(payload, id, origin);
        return;
      case "response":
        if (id) onFinalReply(payload, id, origin);
        return;
      case "error":
        if (!id) return;
        if (origin.byClient) onClientError(payload, id, origin);
        else onFinalReply(payload, id, origin);
        return;
    }
  };
}
