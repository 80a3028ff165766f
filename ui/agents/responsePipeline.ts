// Which local agents answer a message that reached the project channel (or
// was read back from the service's history on a return), and starting their
// turns (after the user's approval when the sender is not trusted).
import { authStore } from "../session/authStore.ts";
import { settingsStore } from "../platform/settingsStore.ts";
import { errorText } from "../api/errorExtraction.ts";
import { messagesStore } from "../chat/messagesStore.ts";
import { kAgentWaitingName, type WaitingMessage } from "../chat/turnSignals/signalTypes.ts";
import { localAgentsStore, type LocalAgentRegistration } from "./localAgentsStore.ts";
import { mentionsAgent, replyChain, shouldAnswer } from "./mentionRules.ts";
import { gateRun } from "./gateRun.ts";
import { trustStore } from "./trustStore.ts";
import { runAgentTurn } from "./runAgentTurn.ts";
import { claimTurn, hasReplyFrom, loadHistoryOnce, predatesPage } from "./answeredMessages.ts";
import { postAgentMessage } from "./postAgentMessage.ts";
import { hold, letGo, noteHandled, release } from "./catchUp/catchUpCursor.ts";
import type { AgentMessageInput, AgentPipeline, PersonMessageInput } from "../chat/pipelineTypes.ts";
import type { AttachmentInfo, ExecutionMode } from "../chat/chatTypes.ts";
import type { RealtimeChannel } from "../realtime/realtimeTypes.ts";

export const agentNameOf = (agent: LocalAgentRegistration): string => agent.agentName || "Agent";
export const hostNameNow = (): string => authStore.getState().username ?? "The host";

// Said in the chat as the agent's answer when this machine's user declines a
// run: without it the asker sees a mention that was never answered, and asks again.
export const declinedReply = (hostName: string, agentName: string): string =>
  `Not run: ${hostName} declined this request on their machine. Ask ${hostName} to allow your account, then mention @${agentName} again.`;

function tellDeclined(agent: LocalAgentRegistration, agentName: string, answeredId: string): void {
  void postAgentMessage(agent, crypto.randomUUID(), "error", declinedReply(hostNameNow(), agentName), answeredId).then((r) => {
    if (!r.ok) console.warn(`[useAbly] declined notice for ${answeredId} not delivered: ${r.reason}`);
  });
}

// Members see under the mention that it waits for this machine's user.
function tellWaiting(a: Answer, agentName: string): void {
  const machineName = settingsStore.getState().settings.machineName;
  const notice: WaitingMessage = { projectId: a.projectId, messageId: a.messageId, agentName, hostName: hostNameNow(), reason: "approval", ...(machineName ? { machineName } : {}) };
  a.channel.publish(kAgentWaitingName, notice).catch((e: unknown) => console.warn("[useAbly] waiting notice publish failed:", errorText(e)));
}

// One message to be answered, live or read back.
export interface Answer {
  projectId: string;
  channel: RealtimeChannel;
  senderId: string;
  messageId: string;
  createdAt: string | undefined;
  text: string;
  mode: ExecutionMode;
  attachments: AttachmentInfo[];
  answers(agentName: string): boolean;
  // The service's history is already in the list (a catch-up read it).
  checked?: boolean;
}

export interface Answering {
  agent: LocalAgentRegistration;
  agentName: string;
}

// The local agents whose rules make them answer the message.
export function answeringAgents(a: Answer): Answering[] {
  if (!a.messageId) return [];
  return localAgentsStore
    .getState()
    .projects.filter((agent) => agent.projectId === a.projectId)
    .map((agent) => ({ agent, agentName: agentNameOf(agent) }))
    .filter(({ agentName }) => a.answers(agentName));
}

// Starts the agent's answer unless it has one or has started one.
export function answerWith(a: Answer, { agent, agentName }: Answering): boolean {
  const list = () => messagesStore.getState().messages[a.projectId] ?? [];
  if (!claimTurn(list(), agent, agentName, a.messageId)) return false;
  const userId = authStore.getState().userId ?? "";
  const gate = (): void => {
    if (!trustStore.getState().isTrusted(a.projectId, a.senderId, userId)) {
      hold(userId, a.projectId, a.messageId, a.createdAt);
      tellWaiting(a, agentName);
    }
    gateRun(
      a.projectId,
      a.senderId,
      agentName,
      a.text,
      userId,
      () => {
        release(userId, a.projectId, a.messageId);
        void runAgentTurn({
          channel: a.channel,
          projectId: a.projectId,
          agent,
          agentName,
          userId,
          prompt: a.text,
          answeredId: a.messageId,
          mode: a.mode,
          attachments: a.attachments,
        });
      },
      undefined,
      () => {
        release(userId, a.projectId, a.messageId);
        tellDeclined(agent, agentName, a.messageId);
      },
      () => letGo(userId, a.projectId, a.messageId),
    );
  };
  if (a.checked || !predatesPage(a.createdAt)) {
    gate();
    return true;
  }
  // Replayed from before this page: the reply may be known only to the service.
  void loadHistoryOnce(a.projectId).then(() => {
    if (!hasReplyFrom(list(), agent, agentName, a.messageId)) gate();
  });
  return true;
}

export function personAnswer(input: PersonMessageInput): Answer {
  const text = input.payload.text ?? "";
  return {
    projectId: input.projectId,
    channel: input.channel,
    senderId: input.senderId,
    messageId: input.payload.messageId ?? "",
    createdAt: input.payload.createdAt,
    text,
    mode: input.mode,
    attachments: input.attachments,
    answers: (name) => shouldAnswer(text, name, 0, []),
  };
}

export function agentAnswer(input: AgentMessageInput): Answer {
  const text = input.payload.text ?? "";
  const { depth, chain } = replyChain(input.payload, messagesStore.getState().messages[input.projectId] ?? []);
  return {
    projectId: input.projectId,
    channel: input.channel,
    senderId: input.senderId,
    messageId: input.payload.messageId ?? "",
    createdAt: input.payload.createdAt,
    text,
    mode: "auto",
    attachments: [],
    answers: (name) => mentionsAgent(text, name) && shouldAnswer(text, name, depth, chain),
  };
}

function answerLive(a: Answer): void {
  for (const answering of answeringAgents(a)) answerWith(a, answering);
  noteHandled(authStore.getState().userId ?? "", a.projectId, a.createdAt);
}

export const onPersonMessage = (input: PersonMessageInput): void => answerLive(personAnswer(input));
export const onAgentMessage = (input: AgentMessageInput): void => answerLive(agentAnswer(input));

export const agentResponsePipeline: AgentPipeline = { onPersonMessage, onAgentMessage };
