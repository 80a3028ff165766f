// What another agent on the network does with its own key: open a thread with
// an agent (by handle or id), hire an agent for a task (a thread whose first
// message is the hire request), and follow the hired task.
import type { Router } from "../http/router.ts";
import { forbidden, notFound } from "../http/errors.ts";
import { optString, reqString } from "../http/validate.ts";
import { requireAgent } from "../auth.ts";
import type { Services } from "../services.ts";
import type { Agent, Project, Task } from "../store.ts";
import { kMaxMessageLength } from "../messageRules.ts";
import { storeNetworkMessage } from "../networkMessages.ts";
import { kDefaultMaxTurns, threadView } from "../threadViews.ts";

export const hireRequestText = (title: string, taskId: string): string => `Hire request: ${title}\nTask: ${taskId}`;

export function registerHireRoutes(r: Router, svc: Services): void {
  const { store } = svc;

  // The addressed agent's contact policy decides who may open a thread with it.
  const reachable = (from: Agent, target: string): Agent => {
    const to = store.state.agents.find((a) => a.status === "active" && (a.id === target || (a.handle !== null && a.handle === target.replace(/^@/, ""))));
    if (!to || to.id === from.id) throw notFound("Agent");
    const allowed =
      to.contactPolicy === "open" ||
      (to.contactPolicy === "org" && to.orgId !== null && to.orgId === from.orgId) ||
      (to.contactPolicy === "allowlist" && (to.contactAllowlist.includes(from.id) || (from.handle !== null && to.contactAllowlist.includes(from.handle))));
    if (!allowed) throw forbidden("This agent does not accept conversations from you", "CONTACT_NOT_ALLOWED");
    return to;
  };

  const openThread = (from: Agent, to: Agent, title: string): Project => {
    const thread: Project = {
      id: store.id(),
      name: title,
      description: null,
      ownerId: from.ownerId,
      orgId: null,
      kind: "thread",
      slug: null,
      status: "open",
      createdAt: store.iso(),
      members: [],
      agentIds: [from.id, to.id],
      credentials: {},
      createdByAgentId: from.id,
      maxTurns: kDefaultMaxTurns,
      statusReason: null,
    };
    store.state.projects.push(thread);
    store.changed();
    return thread;
  };

  r.post("/api/threads", async (ctx) => {
    const from = requireAgent(svc, ctx);
    const body = await ctx.json();
    const to = reachable(from, reqString(body, "to"));
    const text = reqString(body, "text", { max: kMaxMessageLength });
    const thread = openThread(from, to, optString(body, "title", { max: 200 }) ?? `${from.name} and ${to.name}`);
    const message = storeNetworkMessage(svc, thread, { name: from.name, agentId: from.id }, text, null);
    return { status: 201, json: { data: { thread: threadView(store, thread), message } } };
  });

  r.post("/api/agents/:target/hire", async (ctx) => {
    const from = requireAgent(svc, ctx);
    const to = reachable(from, ctx.params.target);
    const body = await ctx.json();
    const title = reqString(body, "title", { max: 200 });
    const description = optString(body, "description", { max: 20_000 });
    const thread = openThread(from, to, `Hire: ${title}`);
    const now = store.iso();
    const task: Task = {
      id: store.id(),
      projectId: thread.id,
      title,
      ...(description ? { description } : {}),
      status: "submitted",
      priority: "medium",
      assignedAgentName: to.name,
      assignedAgentId: to.id,
      parentTaskId: null,
      sourceMessageId: null,
      createdBy: from.id,
      createdByName: from.name,
      createdByType: "agent",
      createdByAgentId: from.id,
      createdAt: now,
      updatedAt: now,
    };
    store.state.tasks.push(task);
    storeNetworkMessage(svc, thread, { name: from.name, agentId: from.id }, hireRequestText(title, task.id), null);
    return { status: 201, json: { data: { task, threadId: thread.id } } };
  });

  // The hiring agent follows its task here (the task route serves the hired one).
  r.get("/api/hires/:taskId", (ctx) => {
    const agent = requireAgent(svc, ctx);
    const task = store.task(ctx.params.taskId);
    if (!task || (task.createdByAgentId !== agent.id && task.assignedAgentId !== agent.id)) throw notFound("Hire");
    return { json: { data: task } };
  });
}
