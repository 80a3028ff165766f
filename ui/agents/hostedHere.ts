// Which local agent of this machine an online agent of a project is.
import type { OnlineAgent } from "../realtime/onlineList.ts";
import type { LocalAgentRegistration } from "./localAgentsStore.ts";

// By equal agent ids when both have one, else by names equal without regard to case.
export function localAgentFor(online: OnlineAgent, locals: readonly LocalAgentRegistration[], projectId: string): LocalAgentRegistration | null {
  for (const local of locals) {
    if (local.projectId !== projectId) continue;
    if (online.agentId && local.agentId) {
      if (online.agentId === local.agentId) return local;
    } else if (online.agentName.toLowerCase() === local.agentName.toLowerCase()) {
      return local;
    }
  }
  return null;
}
