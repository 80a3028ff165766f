// On a return, the replies an earlier life of the program was writing when it
// died are stored, once each, as their agents' error answers: the history
// then says what happened, and no catch-up runs those agents again.
import { messagesStore } from "../../chat/messagesStore.ts";
import { localAgentsStore } from "../localAgentsStore.ts";
import { claimTurn } from "../answeredMessages.ts";
import { postAgentMessage } from "../postAgentMessage.ts";
import { hostNameNow } from "../responsePipeline.ts";
import { interruptedReply, turnEnded, unfinishedTurns } from "../runningTurns.ts";

// `onTask`: a task whose run was cut short (its state is the caller's to set).
export async function storeInterruptedTurns(userId: string, onTask: (taskId: string) => void): Promise<void> {
  for (const t of await unfinishedTurns(userId)) {
    const agent = localAgentsStore.getState().projects.find((a) => a.projectId === t.projectId && a.agentName === t.agentName);
    if (!agent) {
      await turnEnded(t.replyId);
      continue;
    }
    // Not answered again, whether or not the note reaches the service now.
    claimTurn(messagesStore.getState().messages[t.projectId] ?? [], agent, t.agentName || "Agent", t.answeredId);
    const posted = await postAgentMessage(agent, t.replyId, "error", interruptedReply(hostNameNow(), t.agentName || "Agent"), t.answeredId);
    if (!posted.ok) {
      console.warn(`[catchUp] interrupted reply ${t.replyId} not stored yet: ${posted.reason}`);
      continue;
    }
    await turnEnded(t.replyId);
    if (t.taskId) onTask(t.taskId);
  }
}
