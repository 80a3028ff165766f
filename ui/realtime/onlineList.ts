// The online list of a project, derived from the presence members of its
// channel.

export interface PresenceAgentEntry {
  agentId?: string;
  agentName?: string;
  agentInstructions?: string;
}

export interface OnlineAgent {
  connectionId: string;
  agentName: string;
  agentId?: string;
  machineName?: string;
  agentInstructions?: string;
}

export interface PresenceMember {
  clientId?: string | null;
  connectionId?: string | null;
  data?: unknown;
}

export interface OnlineState {
  onlineAgents: OnlineAgent[];
  onlineMemberCount: number;
  isOnline: boolean;
  // Every connection present, so that a reply streamed from one that left can be ended.
  connectionIds: string[];
}

const kDefaultAgentName = "Agent";

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

const str = (v: unknown): string | undefined => (typeof v === "string" ? v : undefined);

function agentFrom(entry: Record<string, unknown>, connectionId: string, machineName: string | undefined): OnlineAgent {
  const agent: OnlineAgent = { connectionId, agentName: str(entry.agentName) || kDefaultAgentName };
  const agentId = str(entry.agentId);
  const instructions = str(entry.agentInstructions);
  if (agentId !== undefined) agent.agentId = agentId;
  if (instructions !== undefined) agent.agentInstructions = instructions;
  if (machineName !== undefined) agent.machineName = machineName;
  return agent;
}

export function deriveOnlineState(members: readonly PresenceMember[]): OnlineState {
  const onlineAgents: OnlineAgent[] = [];
  const people = new Set<string>();
  const connectionIds: string[] = [];
  for (const m of members) {
    const data = isObject(m.data) ? m.data : {};
    const connectionId = m.connectionId ?? "";
    if (connectionId) connectionIds.push(connectionId);
    people.add(str(data.userId) || m.clientId || connectionId);
    if (data.isAgent !== true) continue;
    const machineName = str(data.machineName);
    const entries = Array.isArray(data.agents) ? data.agents.filter(isObject) : [];
    if (Array.isArray(data.agents) && data.agents.length > 0) {
      for (const entry of entries) onlineAgents.push(agentFrom(entry, connectionId, machineName));
    } else {
      onlineAgents.push(agentFrom(data, connectionId, machineName));
    }
  }
  return { onlineAgents, onlineMemberCount: people.size, isOnline: members.length > 0, connectionIds };
}
