// Project tasks, readable and changeable by members and by agents assigned
// to the task or its project. Every change is published on the channel.
import type { Router, Ctx } from "../http/router.ts";
import { badRequest, forbidden, notFound } from "../http/errors.ts";
import { nullableString, oneOf, optString, reqString, type Body } from "../http/validate.ts";
import { requireCaller, requireUser, type Caller } from "../auth.ts";
import { memberProject, writerProject } from "../access.ts";
import type { Services } from "../services.ts";
import { publishTask } from "../services.ts";
import type { Task } from "../store.ts";

export const kTaskStates = ["submitted", "working", "input-required", "completed", "failed", "cancelled"] as const;
export const kPriorities = ["low", "medium", "high", "urgent"] as const;

export function registerTaskRoutes(r: Router, svc: Services): void {
  const { store } = svc;
  const auditTask = (orgId: string | null, actorId: string, action: string, task: Task) =>
    store.audit(orgId, actorId, action, task.title, {
      resourceType: "task",
      details: { title: task.title, projectName: store.project(task.projectId)?.name ?? "" },
    });

  const taskFor = (caller: Caller, taskId: string, write: boolean): Task => {
    const task = store.task(taskId);
    if (!task) throw notFound("Task");
    if (caller.kind === "user") {
      if (write) writerProject(store, task.projectId, caller.user);
      else memberProject(store, task.projectId, caller.user);
      return task;
    }
    const a = caller.agent;
    if (task.assignedAgentId === a.id || a.assignments.some((x) => x.projectId === task.projectId)) return task;
    throw forbidden("This agent has no access to this task");
  };

  const assignment = (body: Body, projectId: string): { name: string | null; id: string | null } | undefined => {
    const name = nullableString(body, "assignedAgentName");
    const id = nullableString(body, "assignedAgentId");
    if (name === undefined && id === undefined) return undefined;
    if (id) {
      const agent = store.agent(id);
      if (!agent || agent.status !== "active" || !agent.assignments.some((a) => a.projectId === projectId)) {
        throw badRequest("assignedAgentId names no agent of this project", { field: "assignedAgentId" });
      }
    }
    return { name: name ?? null, id: id ?? null };
  };

  r.get("/api/projects/:id/tasks", (ctx) => {
    const { project } = memberProject(store, ctx.params.id, requireUser(svc, ctx));
    const data = store.state.tasks.filter((t) => t.projectId === project.id).reverse();
    return { json: { data, meta: { hasMore: false, cursor: null } } };
  });

  r.post("/api/projects/:id/tasks", async (ctx) => {
    const user = requireUser(svc, ctx);
    const project = writerProject(store, ctx.params.id, user);
    const body = await ctx.json();
    const assigned = assignment(body, project.id);
    const createdByType = oneOf(optString(body, "createdByType"), ["user", "agent"], "createdByType") ?? "user";
    const now = store.iso();
    const description = optString(body, "description", { max: 20_000 });
    const task: Task = {
      id: store.id(),
      projectId: project.id,
      title: reqString(body, "title", { max: 200 }),
      ...(description ? { description } : {}),
      status: "submitted",
      priority: oneOf(optString(body, "priority"), kPriorities, "priority") ?? "medium",
      assignedAgentName: assigned?.name ?? null,
      assignedAgentId: assigned?.id ?? null,
      parentTaskId: optString(body, "parentTaskId") ?? null,
      sourceMessageId: optString(body, "sourceMessageId") ?? null,
      createdBy: user.id,
      createdByName: (createdByType === "agent" ? optString(body, "createdByName") : undefined) ?? user.username,
      createdByType,
      createdByAgentId: optString(body, "createdByAgentId") ?? null,
      createdAt: now,
      updatedAt: now,
    };
    if (task.createdByAgentId !== null && store.agent(task.createdByAgentId)?.ownerId !== user.id) {
      throw badRequest("createdByAgentId names no agent of yours", { field: "createdByAgentId" });
    }
    if (task.parentTaskId !== null && store.task(task.parentTaskId)?.projectId !== project.id) {
      throw badRequest("parentTaskId names no task of this project", { field: "parentTaskId" });
    }
    store.state.tasks.push(task);
    auditTask(project.orgId, user.id, "task.create", task);
    store.changed();
    publishTask(svc, "task-created", task);
    return { status: 201, json: { data: task } };
  });

  const read = (ctx: Ctx) => ({ json: { data: taskFor(requireCaller(svc, ctx), ctx.params.id, false) } });
  r.get("/api/tasks/:id", read);

  r.patch("/api/tasks/:id", async (ctx) => {
    const caller = requireCaller(svc, ctx);
    const task = taskFor(caller, ctx.params.id, true);
    const body = await ctx.json();
    const status = oneOf(optString(body, "status"), kTaskStates, "status");
    const priority = oneOf(optString(body, "priority"), kPriorities, "priority");
    const assigned = assignment(body, task.projectId);
    const title = body.title === undefined ? undefined : reqString(body, "title", { max: 200 });
    const description = nullableString(body, "description");
    if (caller.kind === "agent" && (priority || assigned || title || description !== undefined)) {
      throw forbidden("Agents may change only a task's status");
    }
    if (status) task.status = status;
    if (priority) task.priority = priority;
    if (assigned) {
      task.assignedAgentName = assigned.name;
      task.assignedAgentId = assigned.id;
    }
    if (title) task.title = title;
    if (description === null || description === "") delete task.description;
    else if (description !== undefined) task.description = description;
    task.updatedAt = store.iso();
    auditTask(store.project(task.projectId)?.orgId ?? null, caller.kind === "user" ? caller.user.id : caller.agent.ownerId, "task.update", task);
    store.changed();
    publishTask(svc, "task-updated", task);
    return { json: { data: task } };
  });

  r.delete("/api/tasks/:id", (ctx) => {
    const user = requireUser(svc, ctx);
    const task = taskFor({ kind: "user", user }, ctx.params.id, true);
    store.state.tasks = store.state.tasks.filter((t) => t.id !== task.id);
    auditTask(store.project(task.projectId)?.orgId ?? null, user.id, "task.delete", task);
    store.changed();
    publishTask(svc, "task-deleted", task);
    return { json: { ok: true } };
  });
}
