// Membership rules: who may read or change a project, an organization or an
// agent. Each returns the record or throws 404/403.
import { forbidden, notFound } from "./http/errors.ts";
import type { Agent, Org, Project, Role, Store, User } from "./store.ts";

// Workspace projects, and the boards they became when published; threads are
// the agents' own.
export function memberProject(store: Store, projectId: string, user: User): { project: Project; role: Role } {
  const project = store.project(projectId);
  if (!project || project.kind === "thread") throw notFound("Project");
  const role = store.projectRole(project, user.id);
  if (!role) throw forbidden("You are not a member of this project");
  return { project, role };
}

export function adminProject(store: Store, projectId: string, user: User): Project {
  const { project, role } = memberProject(store, projectId, user);
  if (role !== "owner" && role !== "admin") throw forbidden("Only project admins can do this");
  return project;
}

// The project's admins and the owners and admins of its organization, who
// need not be members.
export function isOperator(store: Store, project: Project, userId: string): boolean {
  const role = store.projectRole(project, userId);
  if (role === "owner" || role === "admin") return true;
  const org = project.orgId ? store.org(project.orgId) : undefined;
  const orgRole = org ? store.orgRole(org, userId) : undefined;
  return orgRole === "owner" || orgRole === "admin";
}

export function operatorProject(store: Store, projectId: string, user: User): Project {
  const project = store.project(projectId);
  if (!project || project.kind === "thread") throw notFound("Project");
  if (!isOperator(store, project, user.id)) {
    throw forbidden(store.projectRole(project, user.id) ? "Only the board's operators can do this" : "You are not a member of this project");
  }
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
