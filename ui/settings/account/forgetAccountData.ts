// What this machine forgets of an account when it is deleted: its local
// agents, and the cached chats and trusted senders of its projects. Those two
// are kept per project, not per account, so a project in which another
// account of this machine still runs local agents keeps them: they are that
// account's too. Every other account's data stays as it was.
import { contactsStore } from "../../chat/contactsStore.ts";
import { forgetCachedProjects } from "../../chat/chatCache.ts";
import { localAgentsStore } from "../../agents/localAgentsStore.ts";
import { forgetLocalAgents, otherAccountsProjects } from "../../agents/storedLocalAgents.ts";
import { trustStore } from "../../agents/trustStore.ts";

// The account's projects (its project list and its local agents') that no
// other account of this machine has local agents in.
function projectsToForget(own: Iterable<string>, others: ReadonlySet<string>): string[] {
  return [...new Set(own)].filter((id) => !others.has(id));
}

// Failures are ignored: the account is gone at the service either way.
export async function forgetAccountData(accountId: string): Promise<void> {
  const own = [...contactsStore.getState().contacts.keys(), ...localAgentsStore.getState().projects.map((a) => a.projectId)];
  const others = await otherAccountsProjects(accountId).catch(() => new Set<string>());
  const projects = projectsToForget(own, others);
  await Promise.all([
    forgetCachedProjects(projects).catch(() => {}),
    trustStore.getState().forgetProjects(projects).catch(() => {}),
    forgetLocalAgents(accountId).catch(() => {}),
  ]);
}
