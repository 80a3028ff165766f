// One run of one local agent for one message: a streaming reply bubble, the
// typing notice, the run on the host, the text forwarded to the channel (the
// first piece at once, then in 200 ms batches), and the final reply stored
// with the service.
import { authStore } from "../session/authStore.ts";
import { settingsStore } from "../platform/settingsStore.ts";
import { runAgentStream, type AgentRunRequest } from "../platform/agentRun.ts";
import { listenHostEvent, type AgentChunkEvent } from "../platform/hostEvents.ts";
import type { Unlisten } from "../platform/hostIpc.ts";
import { errorText } from "../api/errorExtraction.ts";
import { messagesStore } from "../chat/messagesStore.ts";
import { fetchAttachmentText } from "../chat/attachmentApi.ts";
import { createChunkPacer } from "../chat/chunkPacer.ts";
import type { AttachmentInfo, ChannelMessage, ExecutionMode } from "../chat/chatTypes.ts";
import type { RealtimeChannel } from "../realtime/realtimeTypes.ts";
import { localAgentsStore, type LocalAgentRegistration } from "./localAgentsStore.ts";
import { promptWithAttachments } from "./attachmentPrompt.ts";
import { fetchClientApiKeys } from "./clientApiKeys.ts";
import { reportRunFailed } from "./runFailures.ts";
import { indicatesOutdatedCli, isOutdatedCliApiError, kOutdatedCliNotice } from "./outdatedCli.ts";
import { reportUsage, usageEventFrom } from "./usageApi.ts";
import { currentAgent, postAgentMessage } from "./postAgentMessage.ts";
import { conversationContext, systemPrompt } from "./turnInputs.ts";
import { kStoppedByUser, localTurnsStore } from "./localTurns.ts";
import { clearTurnMarks, markTurn } from "./turnMarks.ts";
import { createStepRelay } from "../chat/steps/stepRelay.ts";
import { kAgentAliveName, type AliveMessage } from "../chat/turnSignals/signalTypes.ts";
import { turnEnded, turnStarted } from "./runningTurns.ts";

export const kBatchIntervalMs = 200;
export const kEmptyResponse = "empty response";
// Members end a reply whose host has shown no sign of life for 30 s: while a
// run goes on silent (a long tool call), a keep-alive goes out at this pace.
export const kAliveIntervalMs = 5000;

export interface AgentTurn {
  channel: RealtimeChannel;
  projectId: string;
  agent: LocalAgentRegistration;
  agentName: string;
  userId: string;
  prompt: string;
  answeredId: string;
  mode: ExecutionMode;
  onComplete?: (ok: boolean) => void;
  attachments: AttachmentInfo[];
  // The task the turn works on, when it is a task's.
  taskId?: string;
}

const agentError = (message: string): string => `Agent error: ${message}`;
// A stopped reply keeps what was written, with this note under it.
export const stoppedReply = (text: string): string => (text ? `${text}\n\n---\n_${kStoppedByUser}_` : `_${kStoppedByUser}_`);

function publishQuietly(channel: RealtimeChannel, payload: ChannelMessage, what: string): void {
  channel.publish("message", payload).catch((e: unknown) => console.warn(`[useAbly] ${what} publish failed:`, errorText(e)));
}

// Starts the turn; resolves with the reply id once the run is under way (or
// has failed to start). The rest happens on host events.
export async function runAgentTurn(turn: AgentTurn): Promise<string> {
  const { channel, projectId, agentName, userId, answeredId, mode } = turn;
  markTurn(answeredId, "start");
  // What the run waits on from the service is asked for first, before the new
  // bubble is drawn: on a busy page that drawing would otherwise delay the request.
  const { token } = authStore.getState();
  const baseUrl = settingsStore.getState().settings.apiBaseUrl;
  const signedIn = Boolean(token && baseUrl);
  const promptReady = promptWithAttachments(turn.prompt, turn.attachments, (a) =>
    signedIn ? fetchAttachmentText(baseUrl, token ?? "", a.id, a.mimeType, a.filename) : Promise.resolve(null),
  );
  const keysReady = signedIn ? fetchClientApiKeys(projectId) : Promise.resolve(undefined);
  // Awaited below; a failure is handled there, not as an unhandled rejection meanwhile.
  promptReady.catch(() => undefined);
  keysReady.catch(() => undefined);
  const replyId = crypto.randomUUID();
  const agentId = currentAgent(turn.agent).agentId;
  const store = messagesStore.getState;

  store().addMessage({
    id: replyId,
    conversationId: projectId,
    sender: "them",
    senderName: agentName,
    text: "",
    timestamp: new Date().toISOString(),
    status: "streaming",
    executionMode: mode,
    parentMessageId: answeredId,
    agentId,
  });
  localTurnsStore.getState().started(replyId);
  void turnStarted({ replyId, projectId, agentName, answeredId, userId, ...(turn.taskId ? { taskId: turn.taskId } : {}) });

  const hostName = authStore.getState().username ?? "";
  const fromAgent = { from: userId, fromUsername: agentName, agentName, projectId };
  publishQuietly(
    channel,
    {
      type: "typing",
      ...fromAgent,
      text: "",
      messageId: crypto.randomUUID(),
      responseId: replyId,
      agentId: agentId ?? null,
      parentMessageId: answeredId,
      ...(hostName ? { hostName } : {}),
    },
    "typing",
  );
  // Anything published for the reply shows the members its host is alive.
  let lastSign = Date.now();
  const signs: RealtimeChannel = {
    ...channel,
    publish: (name, data) => {
      lastSign = Date.now();
      return channel.publish(name, data);
    },
  };
  const alive: AliveMessage = { projectId, messageId: replyId, from: userId, agentName, ...(hostName ? { hostName } : {}) };
  const aliveTimer = setInterval(() => {
    if (Date.now() - lastSign < kAliveIntervalMs) return;
    signs.publish(kAgentAliveName, alive).catch((e: unknown) => console.warn("[useAbly] keep-alive publish failed:", errorText(e)));
  }, kAliveIntervalMs);

  const context = conversationContext(store().messages[projectId] ?? [], replyId);
  // Each step of the run, shown here and published to the other members.
  const steps = createStepRelay({ channel: signs, projectId, messageId: replyId, from: userId, agentName });

  let sawOutdatedChunk = false;
  let finished = false;
  const unlisteners: Unlisten[] = [];

  // The bubble here takes the text at the pace it is published: an agent may
  // write dozens of pieces a second, and each redraw costs the page a frame.
  let unshown = "";
  const showWritten = (): void => {
    if (!unshown) return;
    store().appendChunk(projectId, replyId, unshown);
    unshown = "";
  };
  const replyText = (): string => {
    showWritten();
    return store().messages[projectId]?.find((m) => m.id === replyId)?.text ?? "";
  };
  let sawChunk = false;
  let published = false;
  const batches = createChunkPacer((_id, text) => {
    showWritten();
    publishQuietly(signs, { type: "chunk", ...fromAgent, text, messageId: replyId }, "chunk");
    if (!published) markTurn(answeredId, "first-publish");
    published = true;
  }, kBatchIntervalMs);

  async function deliver(type: "response" | "error", text: string): Promise<void> {
    const result = await postAgentMessage(turn.agent, replyId, type, text, answeredId);
    if (result.ok) return;
    const local = store().messages[projectId]?.find((m) => m.id === replyId);
    if (local) store().replaceMessage(projectId, replyId, `${local.text}\n\n---\n_Not delivered to the project: ${result.reason}_`, local.status);
    publishQuietly(
      channel,
      {
        type: "error",
        ...fromAgent,
        text: `Delivery failed: ${result.reason}`,
        messageId: replyId,
        agentId: currentAgent(turn.agent).agentId ?? null,
        isAgentMessage: true,
        parentMessageId: answeredId,
      },
      "delivery-failure",
    );
  }

  // The reply is stored last: members stop drawing a reply's steps once it is.
  function finish(ok: boolean, deliverReply: () => Promise<void>): void {
    finished = true;
    steps.flush();
    clearInterval(aliveTimer);
    localTurnsStore.getState().ended(replyId);
    batches.cancel();
    clearTurnMarks(answeredId);
    for (const u of unlisteners.splice(0)) u();
    void deliverReply().finally(() => {
      void turnEnded(replyId);
      turn.onComplete?.(ok);
    });
  }

  function finishWithError(message: string): void {
    reportRunFailed({ projectId, agentName, message });
    const text = agentError(message);
    const current = replyText();
    store().replaceMessage(projectId, replyId, current ? `${current}\n\n${text}` : text, "error");
    finish(false, () => deliver("error", text));
  }

  function finishOutdated(): void {
    store().replaceMessage(projectId, replyId, kOutdatedCliNotice, "error");
    finish(false, () => deliver("error", kOutdatedCliNotice));
  }

  function onChunk(e: AgentChunkEvent): void {
    if (finished || e.responseId !== replyId) return;
    if (e.error === kStoppedByUser) {
      // Stopped: the reply is what was written so far, stored as a reply.
      batches.flush();
      const text = stoppedReply(replyText());
      store().replaceMessage(projectId, replyId, text, "done");
      finish(true, () => deliver("response", text));
      return;
    }
    if (e.error) {
      // What is left of the batch is not published: the reply failed.
      if (indicatesOutdatedCli(e.error)) finishOutdated();
      else finishWithError(e.error);
      return;
    }
    if (e.done) {
      batches.flush();
      const text = replyText();
      if (sawOutdatedChunk || isOutdatedCliApiError(text)) finishOutdated();
      else if (!text) finishWithError(kEmptyResponse);
      else {
        store().markDone(projectId, replyId);
        finish(true, () => deliver("response", text));
      }
      return;
    }
    if (isOutdatedCliApiError(e.chunk)) {
      sawOutdatedChunk = true;
      return;
    }
    if (!sawChunk) markTurn(answeredId, "first-chunk");
    sawChunk = true;
    unshown += e.chunk;
    batches.add(replyId, e.chunk);
  }

  // A subscription that completes after the turn has ended is ended at once.
  const keep = (unlisten: Unlisten): void => {
    if (finished) unlisten();
    else unlisteners.push(unlisten);
  };

  try {
    await Promise.all(
      [
        listenHostEvent("agent-chunk", onChunk),
        listenHostEvent("agent-auth-fallback", (e) => {
          if (finished || e.responseId !== replyId) return;
          showWritten();
          store().appendChunk(projectId, replyId, `\n\n---\n_${e.message}_`);
        }),
        listenHostEvent("agent-step", (e) => {
          if (!finished && e.responseId === replyId) steps.step(e);
        }),
        listenHostEvent("agent-session", (e) => {
          if (!finished && e.responseId === replyId) localAgentsStore.getState().setSessionId(projectId, turn.agent.agentName, e.sessionId);
        }),
        listenHostEvent("agent-usage", (e) => {
          if (finished || e.responseId !== replyId || !authStore.getState().token) return;
          const agent = currentAgent(turn.agent);
          const machine = settingsStore.getState().settings.machineName;
          reportUsage(projectId, [usageEventFrom(e, agent, agentName, agent.agentId, machine, replyId)]);
        }),
      ].map((subscribed) => subscribed.then(keep)),
    );

    const prompt = await promptReady;
    const clientApiKeys = await keysReady;
    const agent = currentAgent(turn.agent);
    const request: AgentRunRequest = {
      prompt,
      projectDir: agent.projectDir,
      responseId: replyId,
      systemPrompt: systemPrompt(agent.agentInstructions, mode),
      conversationContext: context,
      agentProvider: agent.agentProvider || "claude",
      customCommand: agent.customCommand || undefined,
      capability: agent.capability || "standard",
      executionMode: mode,
      attachments: turn.attachments.length > 0 ? turn.attachments.map(({ id, filename, mimeType, fileSize, blobUrl }) => ({ id, filename, mimeType, fileSize, blobUrl })) : undefined,
      sessionId: agent.currentSessionId || undefined,
      clientApiKeys,
      authToken: token ?? undefined,
    };
    markTurn(answeredId, "run");
    await runAgentStream(request);
  } catch (e) {
    if (!finished) finishWithError(errorText(e));
  }
  return replyId;
}
