// Membership rules: who may read or change a project, an organization or an
// agent. Each returns the record or throws 404/403.
import { forbidden, notFound } from "./http/errors.ts";
import type { Agent, Org, Project, Role, Store, User } from "./store.ts";

export function memberProject(store: Store, projectId: string, user: User): { project: Project; role: Role } {
  const project = store.project(projectId);
  if (!project || project.kind !== "workspace") throw notFound("Project");
  const role = store.projectRole(project, user.id);
  if (!role) throw forbidden("You are not a member of this project");
  return { project, role };
}

export function adminProject(store: Store, projectId: string, user: User): Project {
  const { project, role } = memberProject(store, projectId, user);
  if (role !== "owner" && role !== "admin") throw forbidden("Only project admins can do this");
  return project;
}

export function writerProject(store: Store, projectId: string, user: User): Project {
  const { project, role } = memberProject(store, projectId, user);
  if (role === "observer") throw forbidden("Observers cannot post in this project");
  return project;
}

export function memberOrg(store: Store, orgId: string, user: User): { org: Org; role: Role } {
  const org = store.org(orgId);
  if (!org) throw notFound("Organization");
  const role = store.orgRole(org, user.id);
  if (!role) throw forbidden("You are not a member of this organization");
  return { org, role };
}

export function adminOrg(store: Store, orgId: string, user: User): Org {
  const { org, role } = memberOrg(store, orgId, user);
  if (role !== "owner" && role !== "admin") throw forbidden("Only organization admins can do this");
  return org;
}

export function ownAgent(store: Store, agentId: string, user: User): Agent {
  const agent = store.agent(agentId);
  if (!agent || agent.status !== "active") throw notFound("Agent");
  if (agent.ownerId !== user.id) throw forbidden("This agent belongs to another account");
  return agent;
}

export const kPaidPlans = ["team", "agency-starter"];
