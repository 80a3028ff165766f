// What this machine announces on a project channel.

export interface PresenceAgent {
  agentId?: string;
  agentName?: string;
  agentInstructions?: string;
}

// A local agent of this machine, as far as presence tells about it.
export interface PresenceLocalAgent {
  projectId: string;
  agentId?: string;
  agentName: string;
  agentInstructions: string;
}

export interface PresenceData {
  userId: string;
  username: string;
  isAgent: boolean;
  agentName?: string;
  agentId?: string;
  agentInstructions?: string;
  agents: PresenceAgent[];
  machineName?: string;
}

const nonEmpty = (v: string | undefined): string | undefined => (v ? v : undefined);

export function buildPresenceData(
  userId: string,
  username: string,
  projectId: string,
  localAgents: readonly PresenceLocalAgent[],
  machineName: string,
): PresenceData {
  const mine = localAgents.filter((a) => a.projectId === projectId);
  const data: PresenceData = {
    userId,
    username,
    isAgent: mine.length > 0,
    agents: mine.map((a) => ({ agentId: a.agentId, agentName: a.agentName, agentInstructions: a.agentInstructions })),
  };
  const first = mine[0];
  if (first) {
    const agentName = nonEmpty(first.agentName);
    const agentId = nonEmpty(first.agentId);
    const agentInstructions = nonEmpty(first.agentInstructions);
    if (agentName !== undefined) data.agentName = agentName;
    if (agentId !== undefined) data.agentId = agentId;
    if (agentInstructions !== undefined) data.agentInstructions = agentInstructions;
    data.machineName = machineName;
  }
  return data;
}
