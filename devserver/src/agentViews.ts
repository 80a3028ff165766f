// An agent record as the routes reply with it: the owner's and the
// organization's view, with its network profile. Shared by the agent,
// network, claim and organization routes, so that none of them imports
// another to show an agent.
import type { Services } from "./services.ts";
import type { Agent } from "./store.ts";

// An agent counts as online for this long after its last heartbeat.
export const kLiveWindowMs = 5 * 60 * 1000;

// The owner's view of an agent's network profile.
export function networkView(a: Agent, live: boolean): Record<string, unknown> {
  return {
    relation: a.registeredBy === "self" ? "claimer" : "host",
    trustTier: a.ownerId === "" ? "unclaimed" : "claimed",
    discoverable: a.discoverable === true,
    bio: a.bio ?? null,
    skills: a.skills ?? [],
    avatarUrl: a.avatarUrl ?? null,
    links: a.links ?? {},
    endpointUrl: a.endpointUrl ?? null,
    isOnline: live,
    lastSeenAt: a.lastHeartbeatAt,
  };
}

export function agentView(svc: Services, a: Agent): Record<string, unknown> {
  const live = a.lastHeartbeatAt !== null && svc.now() - Date.parse(a.lastHeartbeatAt) <= kLiveWindowMs;
  return {
    id: a.id,
    name: a.name,
    handle: a.handle,
    status: a.status,
    kind: a.kind,
    provider: a.provider,
    instructions: a.instructions,
    machineName: a.machineName,
    capability: a.capability,
    customCommand: a.customCommand,
    orgId: a.orgId,
    assignments: a.assignments,
    contactPolicy: a.contactPolicy,
    contactAllowlist: a.contactAllowlist,
    lastHeartbeatAt: a.lastHeartbeatAt,
    online: live,
    createdAt: a.createdAt,
    ...networkView(a, live),
  };
}
