// Which of the service's agents a local agent is, and whether the service's
// copy is out of step with it. Pure decisions; the sync does the calls.
import { sameAgentName } from "./agentNames.ts";
import type { LocalAgentRegistration } from "./localAgentsStore.ts";
import { kActiveStatus, providerForService, type ServiceAgent } from "./serviceAgents.ts";

const isActive = (a: ServiceAgent): boolean => a.status === kActiveStatus;

export const isAssignedTo = (a: ServiceAgent, projectId: string): boolean => a.assignments.some((x) => x.projectId === projectId);

// The service agent of a local agent: the active agent with its stored id,
// else the active agent of the same name that is already assigned to the
// project, else the one of the project's organization, else the only one.
export function matchServiceAgent(local: LocalAgentRegistration, listed: readonly ServiceAgent[], projectOrgId: string | null): ServiceAgent | null {
  if (local.agentId) {
    const byId = listed.find((a) => a.id === local.agentId && isActive(a));
    if (byId) return byId;
  }
  const candidates = listed.filter((a) => isActive(a) && sameAgentName(a.name, local.agentName));
  const assigned = candidates.find((a) => isAssignedTo(a, local.projectId));
  if (assigned) return assigned;
  if (projectOrgId) return candidates.find((a) => a.orgId === projectOrgId) ?? null;
  return candidates.length === 1 ? (candidates[0] ?? null) : null;
}

// The details the service holds differ from the local ones; capability and
// custom command are not compared.
export function detailsDiffer(match: ServiceAgent, local: LocalAgentRegistration, machineName: string): boolean {
  return (
    (match.instructions ?? "") !== (local.agentInstructions ?? "") ||
    (match.provider ?? "") !== providerForService(local.agentProvider) ||
    (match.machineName ?? "") !== (machineName ?? "")
  );
}

export function needsRegistration(match: ServiceAgent, local: LocalAgentRegistration, machineName: string): boolean {
  return !isAssignedTo(match, local.projectId) || detailsDiffer(match, local, machineName);
}
