// Client portals: a project's "observer" invitation link opens a session of
// its own, with a short-lived token that reads only that project's messages
// and tasks. Revoking or outliving the link ends its sessions.
import { randomBytes } from "node:crypto";
import type { Router, Ctx } from "../http/router.ts";
import { notFound, unauthorized } from "../http/errors.ts";
import { queryInt, reqString } from "../http/validate.ts";
import { bearer } from "../auth.ts";
import type { Services } from "../services.ts";
import type { Invite, Project, ServerMessage } from "../store.ts";
import type { PortalSession } from "../linkState.ts";

export const kPortalTokenPrefix = "txp_";
export const kPortalSessionTtlMs = 60 * 60 * 1000;

function portalMessage(m: ServerMessage): Record<string, unknown> {
  return {
    id: m.id,
    senderName: m.senderName,
    senderType: m.senderType,
    type: m.type,
    text: m.text,
    createdAt: m.createdAt,
    parentMessageId: m.parentMessageId,
    // Names only: a portal reads no files.
    metadata: { attachments: m.attachments.map((a) => ({ filename: a.filename, mimeType: a.mimeType, fileSize: a.fileSize })) },
  };
}

export function registerPortalRoutes(r: Router, svc: Services, sessionTtlMs = kPortalSessionTtlMs): void {
  const { store } = svc;
  const sessions = () => store.state.links.portalSessions;

  const liveLink = (invite: Invite | undefined): Project | null => {
    if (!invite || invite.revoked || invite.role !== "observer") return null;
    if (invite.expiresAt !== null && Date.parse(invite.expiresAt) <= svc.now()) return null;
    const project = store.project(invite.projectId);
    return project && project.kind === "workspace" ? project : null;
  };

  const portalSession = (ctx: Ctx): { session: PortalSession; project: Project } => {
    const token = bearer(ctx);
    if (!token || !token.startsWith(kPortalTokenPrefix)) throw unauthorized("A portal token is required");
    const session = sessions().find((s) => s.token === token);
    if (!session || Date.parse(session.expiresAt) <= svc.now()) throw unauthorized("Portal session expired");
    const project = liveLink(store.state.invites.find((i) => i.id === session.inviteId));
    if (!project || project.id !== session.projectId) throw unauthorized("Portal link revoked or expired");
    return { session, project };
  };

  r.post(
    "/api/portal/session",
    async (ctx) => {
      const linkToken = reqString(await ctx.json(), "token");
      const invite = store.state.invites.find((i) => i.token === linkToken);
      const project = liveLink(invite);
      if (!invite || !project) throw notFound("Portal link");
      const now = svc.now();
      // Expired sessions are dropped as new ones are made.
      store.state.links.portalSessions = sessions().filter((s) => Date.parse(s.expiresAt) > now);
      const session: PortalSession = {
        token: `${kPortalTokenPrefix}${randomBytes(24).toString("base64url")}`,
        inviteId: invite.id,
        projectId: project.id,
        expiresAt: new Date(now + sessionTtlMs).toISOString(),
      };
      sessions().push(session);
      store.changed();
      return { status: 201, json: { data: { portalToken: session.token, expiresAt: session.expiresAt, project: { name: project.name, description: project.description } } } };
    },
    "short",
  );

  r.get("/api/portal/messages", (ctx) => {
    const { project } = portalSession(ctx);
    const limit = queryInt(ctx.query, "limit", 100, 1, 200);
    const visible = store.state.messages.filter((m) => m.projectId === project.id && m.moderationStatus === "visible");
    return { json: { data: visible.slice(-limit).map(portalMessage) } };
  });

  r.get("/api/portal/tasks", (ctx) => {
    const { project } = portalSession(ctx);
    const limit = queryInt(ctx.query, "limit", 50, 1, 200);
    const tasks = store.state.tasks.filter((t) => t.projectId === project.id).slice(-limit);
    return { json: { data: tasks } };
  });
}
