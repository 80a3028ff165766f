// The project message store: history and storing a message, which the
// service then publishes on the project channel.
import type { Router } from "../http/router.ts";
import { badRequest, conflict, forbidden } from "../http/errors.ts";
import { oneOf, optString, queryInt, reqString } from "../http/validate.ts";
import { requireUser } from "../auth.ts";
import { isOperator, memberProject, writerProject } from "../access.ts";
import { isTakenDown, kMaxMessageLength } from "../messageRules.ts";
import type { Services } from "../services.ts";
import { publishMessage } from "../services.ts";
import type { OrgApiKey } from "../store.ts";
import { newStoredMessage } from "../storedMessage.ts";
import { orgKeyCaller, orgKeyProject } from "../orgKeys.ts";

const kMessageId = /^[A-Za-z0-9_-]{1,64}$/;

function checkedText(body: Record<string, unknown>): string {
  const text = reqString(body, "text", { trim: false });
  if (text.trim() === "") throw badRequest("text must not be empty", { field: "text" });
  if (text.length > kMaxMessageLength) throw badRequest(`text is too long (max ${kMaxMessageLength})`, { field: "text" });
  return text;
}

export function registerMessageRoutes(r: Router, svc: Services): void {
  const { store } = svc;

  // A script or outside agent posting with an organization key: the message
  // is from "API" unless it names its sender.
  const postWithKey = (projectId: string, key: OrgApiKey, body: Record<string, unknown>) => {
    const project = orgKeyProject(store, key, projectId);
    const text = checkedText(body);
    const senderName = optString(body, "senderName", { max: 100 })?.trim() || "API";
    const message = newStoredMessage(store, { projectId: project.id, senderType: "api", senderId: key.id, senderName, senderAgentId: null, text });
    store.state.messages.push(message);
    store.audit(project.orgId, key.createdBy, "message.send", project.name, {
      resourceType: "message",
      details: { projectName: project.name },
      actorType: "apiKey",
    });
    store.changed();
    publishMessage(svc, message);
    return { status: 201, json: { data: message } };
  };

  r.get("/api/projects/:id/messages", (ctx) => {
    const key = orgKeyCaller(svc, ctx.req.headers, "messages:read");
    const user = key ? null : requireUser(svc, ctx);
    const project = user ? memberProject(store, ctx.params.id, user).project : orgKeyProject(store, key as OrgApiKey, ctx.params.id);
    const limit = queryInt(ctx.query, "limit", 50, 1, 200);
    const all = store.state.messages.filter((m) => m.projectId === project.id);
    const page = all.slice(-limit);
    // Only the board's operators may still read a post that was taken down.
    const operator = user !== null && isOperator(store, project, user.id);
    const data = operator ? page : page.map((m) => (isTakenDown(m) ? { ...m, text: "", attachments: [] } : m));
    return { json: { data, meta: { hasMore: all.length > page.length } } };
  });

  r.post("/api/projects/:id/messages", async (ctx) => {
    const key = orgKeyCaller(svc, ctx.req.headers, "messages:write");
    if (key) return postWithKey(ctx.params.id, key, await ctx.json());
    const user = requireUser(svc, ctx);
    const project = writerProject(store, ctx.params.id, user);
    const body = await ctx.json();
    const text = checkedText(body);
    const type = oneOf(optString(body, "type"), ["message", "response", "error"], "type") ?? "message";
    const id = optString(body, "id");
    if (id !== undefined && !kMessageId.test(id)) throw badRequest("id must be a UUID", { field: "id" });
    const parentMessageId = optString(body, "parentMessageId") ?? null;
    if (parentMessageId !== null && !store.state.messages.some((m) => m.id === parentMessageId && m.projectId === project.id)) {
      throw badRequest("parentMessageId names no message of this project", { field: "parentMessageId" });
    }
    const mentions = body.mentions;
    if (mentions !== undefined && (!Array.isArray(mentions) || !mentions.every((x) => typeof x === "string"))) {
      throw badRequest("mentions must be a list of strings", { field: "mentions" });
    }
    const agentId = optString(body, "agentId");
    const agent = agentId === undefined ? undefined : store.agent(agentId);
    if (agentId !== undefined) {
      if (!agent || agent.status !== "active") throw badRequest("agentId names no registered agent", { field: "agentId" });
      if (agent.ownerId !== user.id) throw forbidden("This agent belongs to another account");
      if (!agent.assignments.some((a) => a.projectId === project.id)) throw forbidden("This agent is not assigned to this project");
    }
    const senderId = agent ? agent.id : user.id;
    if (id !== undefined) {
      const existing = store.state.messages.find((m) => m.id === id);
      // A repeated store of the same message answers it again without a
      // second publication; any other reuse of the id is refused.
      if (existing && existing.projectId === project.id && existing.senderId === senderId) return { json: { data: existing } };
      if (existing) throw conflict("A message with this id already exists");
    }
    const message = newStoredMessage(store, {
      id,
      projectId: project.id,
      senderType: agent ? "agent" : "user",
      senderId,
      senderName: agent ? agent.name : user.username,
      senderAgentId: agent ? agent.id : null,
      type,
      text,
      parentMessageId,
      mentions: mentions as string[] | undefined,
    });
    store.state.messages.push(message);
    store.audit(project.orgId, user.id, "message.send", project.name, { resourceType: "message", details: { projectName: project.name } });
    store.changed();
    publishMessage(svc, message, { from: user.id });
    return { status: 201, json: { data: message } };
  });
}
