// Storing a message written by a local agent, registering the agent first
// when the service does not know it yet.
import { authStore } from "../session/authStore.ts";
import { settingsStore } from "../platform/settingsStore.ts";
import { MessageApiError, errorText } from "../api/errorExtraction.ts";
import { persistMessage } from "../chat/messageApi.ts";
import { ensureAgent } from "./agentSync.ts";
import { localAgentsStore, type LocalAgentRegistration } from "./localAgentsStore.ts";

export type PostResult = { ok: true } | { ok: false; reason: string };

export const kNotSignedInReason = "not signed in to the server";

// The store's copy of the agent (its id may have been set since the caller
// read it), else the caller's record.
export function currentAgent(agent: LocalAgentRegistration): LocalAgentRegistration {
  return localAgentsStore.getState().projects.find((a) => a.projectId === agent.projectId && a.agentName === agent.agentName) ?? agent;
}

export async function postAgentMessage(
  agent: LocalAgentRegistration,
  messageId: string,
  type: "message" | "response" | "error",
  text: string,
  parentMessageId: string | undefined,
): Promise<PostResult> {
  const { token } = authStore.getState();
  const baseUrl = settingsStore.getState().settings.apiBaseUrl;
  if (!token || !baseUrl) return { ok: false, reason: kNotSignedInReason };

  let agentId = currentAgent(agent).agentId;
  if (!agentId) {
    const registered = await ensureAgent(currentAgent(agent));
    if (!registered.ok) {
      console.warn(`[useAbly] agent "${agent.agentName}" is not registered with the server; message ${messageId} not delivered`);
      return { ok: false, reason: `this agent could not be registered with the server (${registered.message})` };
    }
    agentId = registered.agentId;
  }

  try {
    await persistMessage(baseUrl, token, agent.projectId, { id: messageId, type, text, parentMessageId, agentId });
    return { ok: true };
  } catch (e) {
    console.error("[useAbly] postAgentMessage failed:", e);
    return { ok: false, reason: e instanceof MessageApiError ? `${e.detail} (HTTP ${e.status})` : errorText(e) };
  }
}
