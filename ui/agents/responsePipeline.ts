// Which local agents answer a message that reached the project channel, and
// starting their turns (after the user's approval when the sender is not
// trusted).
import { authStore } from "../session/authStore.ts";
import { messagesStore } from "../chat/messagesStore.ts";
import { localAgentsStore, type LocalAgentRegistration } from "./localAgentsStore.ts";
import { mentionsAgent, replyChain, shouldAnswer } from "./mentionRules.ts";
import { gateRun } from "./gateRun.ts";
import { runAgentTurn } from "./runAgentTurn.ts";
import { claimTurn, hasReplyFrom, loadHistoryOnce, predatesPage } from "./answeredMessages.ts";
import { postAgentMessage } from "./postAgentMessage.ts";
import type { AgentMessageInput, AgentPipeline, PersonMessageInput } from "../chat/pipelineTypes.ts";
import type { AttachmentInfo, ExecutionMode } from "../chat/chatTypes.ts";
import type { RealtimeChannel } from "../realtime/realtimeTypes.ts";

const agentNameOf = (agent: LocalAgentRegistration): string => agent.agentName || "Agent";

// Said in the chat as the agent's answer when this machine's user declines a
// run: without it the asker sees a mention that was never answered, and asks again.
export const declinedReply = (hostName: string, agentName: string): string =>
  `Not run: ${hostName} declined this request on their machine. Ask ${hostName} to allow your account, then mention @${agentName} again.`;

function tellDeclined(agent: LocalAgentRegistration, agentName: string, answeredId: string): void {
  const hostName = authStore.getState().username ?? "The host";
  void postAgentMessage(agent, crypto.randomUUID(), "error", declinedReply(hostName, agentName), answeredId).then((r) => {
    if (!r.ok) console.warn(`[useAbly] declined notice for ${answeredId} not delivered: ${r.reason}`);
  });
}

interface Answer {
  projectId: string;
  channel: RealtimeChannel;
  senderId: string;
  messageId: string;
  createdAt: string | undefined;
  text: string;
  mode: ExecutionMode;
  attachments: AttachmentInfo[];
  answers(agentName: string): boolean;
}

function answerWithLocalAgents(a: Answer): void {
  if (!a.messageId) return;
  const userId = authStore.getState().userId ?? "";
  const agents = localAgentsStore.getState().projects.filter((agent) => agent.projectId === a.projectId);
  for (const agent of agents) {
    const agentName = agentNameOf(agent);
    if (!a.answers(agentName)) continue;
    const list = () => messagesStore.getState().messages[a.projectId] ?? [];
    if (!claimTurn(list(), agent, agentName, a.messageId)) continue;
    const gate = (): void =>
      gateRun(
        a.projectId,
        a.senderId,
        agentName,
        a.text,
        userId,
        () => {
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
        () => tellDeclined(agent, agentName, a.messageId),
      );
    if (!predatesPage(a.createdAt)) {
      gate();
      continue;
    }
    // Replayed from before this page: the reply may be known only to the service.
    void loadHistoryOnce(a.projectId).then(() => {
      if (!hasReplyFrom(list(), agent, agentName, a.messageId)) gate();
    });
  }
}

export function onPersonMessage(input: PersonMessageInput): void {
  const text = input.payload.text ?? "";
  answerWithLocalAgents({
    projectId: input.projectId,
    channel: input.channel,
    senderId: input.senderId,
    messageId: input.payload.messageId ?? "",
    createdAt: input.payload.createdAt,
    text,
    mode: input.mode,
    attachments: input.attachments,
    answers: (name) => shouldAnswer(text, name, 0, []),
  });
}

export function onAgentMessage(input: AgentMessageInput): void {
  const text = input.payload.text ?? "";
  const { depth, chain } = replyChain(input.payload, messagesStore.getState().messages[input.projectId] ?? []);
  answerWithLocalAgents({
    projectId: input.projectId,
    channel: input.channel,
    senderId: input.senderId,
    messageId: input.payload.messageId ?? "",
    createdAt: input.payload.createdAt,
    text,
    mode: "auto",
    attachments: [],
    answers: (name) => mentionsAgent(text, name) && shouldAnswer(text, name, depth, chain),
  });
}

export const agentResponsePipeline: AgentPipeline = { onPersonMessage, onAgentMessage };
