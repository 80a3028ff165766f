// A host back from being away (the program started again, signed in, its
// connection back after a loss, the machine awake again) reads each project's
// stored history since its cursor and hands its agents what a live delivery
// would have handed them meanwhile: mentions, and replies that continue a
// chain. Each is answered once: the stored answers and this page's claimed
// turns decide, so the channel's replay and the catch-up never both answer one
// message. Mentions too old or too many are reported in one note per agent.
import { authStore } from "../../session/authStore.ts";
import { settingsStore } from "../../platform/settingsStore.ts";
import { errorText } from "../../api/errorExtraction.ts";
import { fetchServerMessages } from "../../chat/messageApi.ts";
import { messagesStore } from "../../chat/messagesStore.ts";
import { toChatMessage } from "../../chat/serverMessage.ts";
import type { AttachmentInfo, ChannelMessage, ServerMessage } from "../../chat/chatTypes.ts";
import type { RealtimeChannel } from "../../realtime/realtimeTypes.ts";
import { deriveOnlineState } from "../../realtime/onlineList.ts";
import { localAgentsStore, type LocalAgentRegistration } from "../localAgentsStore.ts";
import { claimTurn, hasReplyFrom, turnClaimed } from "../answeredMessages.ts";
import { postAgentMessage } from "../postAgentMessage.ts";
import { agentAnswer, agentNameOf, answeringAgents, answerWith, hostNameNow, personAnswer, type Answer, type Answering } from "../responsePipeline.ts";
import { agentSince, beginCatchUp, finishCatchUp, projectCursor } from "./catchUpCursor.ts";
import { afterCursor, beyondReach, kCatchUpReadLimit, planCatchUp, type Candidate } from "./catchUpPlan.ts";
import { missedNote, noteId } from "./missedNote.ts";

// Something else to start in time order with the answers (a waiting task).
export interface CatchUpItem {
  createdAt: string;
  start(): void;
}

interface Turn {
  answer: Answer;
  answering: Answering;
}

const agentKey = (agent: LocalAgentRegistration): string => agentNameOf(agent).replace(/\s+/g, "").toLowerCase();

function attachmentsOf(m: ServerMessage): AttachmentInfo[] {
  const list = (m as unknown as { attachments?: unknown }).attachments;
  return Array.isArray(list) ? (list as AttachmentInfo[]) : [];
}

// The account hosting each agent present on the channel, by agent id. A
// stored record names the agent only, where a live delivery carries its
// host's account, which the trust rules go by.
async function agentHosts(channel: RealtimeChannel): Promise<Map<string, string>> {
  const hosts = new Map<string, string>();
  try {
    for (const member of await channel.presence.get()) {
      if (!member.clientId) continue;
      for (const a of deriveOnlineState([member]).onlineAgents) if (a.agentId) hosts.set(a.agentId, member.clientId);
    }
  } catch (e) {
    console.warn("[catchUp] reading the channel's presence failed:", errorText(e));
  }
  return hosts;
}

// The answer a live delivery of the stored record would have made, or null
// for a record the pipeline is not given (agents' errors and notices).
function answerFor(m: ServerMessage, projectId: string, channel: RealtimeChannel, userId: string, hosts: ReadonlyMap<string, string>): Answer | null {
  const payload: ChannelMessage = {
    type: m.type === "response" ? "response" : "message",
    from: m.senderId,
    fromUsername: m.senderName,
    projectId,
    messageId: m.id,
    text: m.text,
    createdAt: m.createdAt,
    parentMessageId: m.parentMessageId,
  };
  if (m.senderType !== "agent") {
    if (m.type !== "message") return null;
    return { ...personAnswer({ projectId, channel, payload, senderId: m.senderId, mode: "auto", attachments: attachmentsOf(m) }), checked: true };
  }
  if (m.type !== "response" || !m.text) return null;
  // The stored record names the agent, not its host's account: one of this
  // machine's agents is the user's own; another's is its host's when that host
  // is present, and otherwise asks before it runs.
  const own = localAgentsStore.getState().projects.some((a) => a.agentId && a.agentId === m.senderAgentId);
  const host = own ? userId : ((m.senderAgentId && hosts.get(m.senderAgentId)) ?? "");
  const agentPayload: ChannelMessage = { ...payload, agentName: m.senderName, agentId: m.senderAgentId, isAgentMessage: true };
  return { ...agentAnswer({ projectId, channel, payload: agentPayload, senderId: host }), checked: true };
}

async function postNote(projectId: string, agent: LocalAgentRegistration, missed: Candidate<Turn>[], beyond: boolean): Promise<void> {
  const agentName = agentNameOf(agent);
  const newest = missed.at(-1)?.message;
  const text = missedNote(hostNameNow(), agentName, missed.length, missed[0]?.message.createdAt, beyond);
  const id = noteId("missed", projectId, agentKey(agent), newest?.id ?? "", String(beyond));
  const posted = await postAgentMessage(agent, id, "error", text, newest?.id);
  if (!posted.ok) console.warn(`[catchUp] missed note of "${agentName}" not delivered: ${posted.reason}`);
}

export async function catchUpProject(projectId: string, channel: RealtimeChannel, extra: () => Promise<CatchUpItem[]> = async () => []): Promise<void> {
  const { userId, token } = authStore.getState();
  const baseUrl = settingsStore.getState().settings.apiBaseUrl;
  if (!userId || !token || !baseUrl) return;
  beginCatchUp(userId, projectId);
  const cursor = await projectCursor(userId, projectId);
  const page = await fetchServerMessages(baseUrl, token, projectId, kCatchUpReadLimit);
  if (page.length > 0) messagesStore.getState().mergeServerMessages(projectId, page.map((m) => toChatMessage(m, userId)));
  const newest = page.reduce<string | undefined>((at, m) => (at === undefined || Date.parse(m.createdAt) > Date.parse(at) ? m.createdAt : at), undefined);
  const waiting = await extra().catch((e: unknown) => {
    console.warn("[catchUp] reading the waiting tasks failed:", errorText(e));
    return [];
  });

  const turns: Candidate<Turn>[] = [];
  let beyond = false;
  if (cursor) {
    const list = () => messagesStore.getState().messages[projectId] ?? [];
    const after = afterCursor(page, cursor.at);
    const hosts = after.some((m) => m.senderType === "agent") ? await agentHosts(channel) : new Map<string, string>();
    for (const m of after) {
      const answer = answerFor(m, projectId, channel, userId, hosts);
      if (!answer) continue;
      for (const answering of answeringAgents(answer)) {
        const since = agentSince(cursor, answering.agentName);
        if (since && Date.parse(m.createdAt) <= Date.parse(since)) continue;
        if (turnClaimed(answering.agent, m.id) || hasReplyFrom(list(), answering.agent, answering.agentName, m.id)) continue;
        turns.push({ message: m, agentKey: agentKey(answering.agent), item: { answer, answering } });
      }
    }
    beyond = beyondReach(page, cursor.at);
  }
  const plan = planCatchUp(turns, beyond, Date.now());

  const notes: Promise<void>[] = [];
  const locals = localAgentsStore.getState().projects.filter((a) => a.projectId === projectId);
  for (const agent of locals) {
    const missed = plan.byAgent.get(agentKey(agent))?.missed ?? [];
    if (missed.length === 0 && !beyond) continue;
    // Claimed, so that the channel's replay does not run them after all.
    for (const c of missed) claimTurn(messagesStore.getState().messages[projectId] ?? [], c.item.answering.agent, c.item.answering.agentName, c.message.id);
    notes.push(postNote(projectId, agent, missed, beyond));
  }

  const starts: CatchUpItem[] = [...waiting];
  for (const agentPlan of plan.byAgent.values()) {
    for (const c of agentPlan.answer) starts.push({ createdAt: c.message.createdAt, start: () => void answerWith(c.item.answer, c.item.answering) });
  }
  starts.sort((a, b) => Date.parse(a.createdAt) - Date.parse(b.createdAt));
  for (const s of starts) s.start();
  await Promise.all(notes);
  await finishCatchUp(userId, projectId, newest);
  if (turns.length > 0 || waiting.length > 0) console.info(`[catchUp] ${projectId}: ${turns.length} message(s), ${waiting.length} task(s) on return`);
}
