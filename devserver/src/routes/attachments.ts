// Attachments: a signed upload address on the devserver, the attachment
// record, linking it to a message, and the download redirect to a signed,
// readable address.
import { createHmac, timingSafeEqual } from "node:crypto";
import type { Router } from "../http/router.ts";
import { ApiError, badRequest, forbidden, notFound, unauthorized } from "../http/errors.ts";
import { optNumber, reqString } from "../http/validate.ts";
import { bearer, kAgentKeyPrefix, agentByKey, requireUser, sessionUser } from "../auth.ts";
import { memberProject, writerProject } from "../access.ts";
import type { Services } from "../services.ts";
import type { Attachment } from "../store.ts";

export const kMaxAttachmentBytes = 50 * 1024 * 1024;
const kLinkTtlMs = 15 * 60 * 1000;

export function sign(secret: string, purpose: string, key: string, exp: number): string {
  return createHmac("sha256", secret).update(`${purpose}\n${key}\n${exp}`).digest("base64url");
}

function verify(secret: string, purpose: string, key: string, q: URLSearchParams, now: number): boolean {
  const exp = Number(q.get("exp"));
  const sig = q.get("sig") ?? "";
  if (!Number.isFinite(exp) || exp < now) return false;
  const want = Buffer.from(sign(secret, purpose, key, exp));
  const got = Buffer.from(sig);
  return want.length === got.length && timingSafeEqual(want, got);
}

function signedUrl(base: string, secret: string, purpose: "upload" | "blob", key: string, now: number): string {
  const exp = now + kLinkTtlMs;
  const path = purpose === "upload" ? "__uploads" : "__blobs";
  return `${base}/${path}/${encodeURIComponent(key)}?exp=${exp}&sig=${sign(secret, purpose, key, exp)}`;
}

function info(a: Attachment) {
  return { id: a.id, filename: a.filename, mimeType: a.mimeType, fileSize: a.fileSize, blobUrl: a.blobUrl };
}

export function registerAttachmentRoutes(r: Router, svc: Services): void {
  const { store } = svc;

  // Authorised by the session token in the body, not a header.
  r.post("/api/projects/:id/attachments/upload", async (ctx) => {
    const body = await ctx.json();
    const token = typeof body.token === "string" ? body.token : null;
    const user = sessionUser(svc, token);
    if (!user) throw unauthorized(token ? "Invalid or expired session" : "token is required");
    const project = writerProject(store, ctx.params.id, user);
    const filename = reqString(body, "filename", { max: 255 });
    if (/[/\\]/.test(filename)) throw badRequest("filename must not contain path separators", { field: "filename" });
    reqString(body, "contentType", { max: 255 });
    const fileSize = optNumber(body, "fileSize");
    if (fileSize === undefined || !Number.isInteger(fileSize) || fileSize < 0) throw badRequest("fileSize is required", { field: "fileSize" });
    if (fileSize > kMaxAttachmentBytes) throw new ApiError(413, "FILE_TOO_LARGE", "File too large (max 50MB)");
    const key = `${project.id}/${store.id()}/${filename}`;
    return { json: { data: { uploadUrl: signedUrl(ctx.baseUrl, svc.secret, "upload", key, svc.now()), key } } };
  });

  r.put("/__uploads/:key", async (ctx) => {
    const key = ctx.params.key;
    if (!verify(svc.secret, "upload", key, ctx.query, svc.now())) throw forbidden("Upload address is invalid or expired");
    const bytes = await ctx.rawBody();
    if (bytes.length > kMaxAttachmentBytes) throw new ApiError(413, "FILE_TOO_LARGE", "File too large (max 50MB)");
    store.state.blobs[key] = {
      contentType: ctx.req.headers["content-type"] ?? "application/octet-stream",
      bytes: bytes.toString("base64"),
    };
    store.changed();
    return { json: { ok: true } };
  });

  r.get("/__blobs/:key", (ctx) => {
    const key = ctx.params.key;
    if (!verify(svc.secret, "blob", key, ctx.query, svc.now())) throw forbidden("Download address is invalid or expired");
    const blob = store.state.blobs[key];
    if (!blob) throw notFound("File");
    return { bytes: Buffer.from(blob.bytes, "base64"), contentType: blob.contentType };
  });

  r.post("/api/projects/:id/attachments", async (ctx) => {
    const user = requireUser(svc, ctx);
    const project = writerProject(store, ctx.params.id, user);
    const body = await ctx.json();
    const blobUrl = reqString(body, "blobUrl");
    if (!blobUrl.startsWith(`${project.id}/`) || !store.state.blobs[blobUrl]) {
      throw badRequest("blobUrl names no upload of this project", { field: "blobUrl" });
    }
    const fileSize = optNumber(body, "fileSize");
    if (fileSize === undefined || !Number.isInteger(fileSize) || fileSize < 0) throw badRequest("fileSize is required", { field: "fileSize" });
    const a: Attachment = {
      id: store.id(),
      projectId: project.id,
      filename: reqString(body, "filename", { max: 255 }),
      mimeType: reqString(body, "mimeType", { max: 255 }),
      fileSize,
      blobUrl,
      messageId: null,
      uploadedBy: user.id,
      createdAt: store.iso(),
    };
    store.state.attachments.push(a);
    store.changed();
    return { status: 201, json: { data: info(a) } };
  });

  r.patch("/api/projects/:id/attachments/:attachmentId", async (ctx) => {
    const user = requireUser(svc, ctx);
    const project = writerProject(store, ctx.params.id, user);
    const a = store.state.attachments.find((x) => x.id === ctx.params.attachmentId && x.projectId === project.id);
    if (!a) throw notFound("Attachment");
    if (a.uploadedBy !== user.id) throw forbidden("Only the uploader can link this attachment");
    const body = await ctx.json();
    const messageId = reqString(body, "messageId");
    const message = store.state.messages.find((m) => m.id === messageId && m.projectId === project.id);
    if (!message) throw notFound("Message");
    a.messageId = messageId;
    if (!message.attachments.some((x) => x.id === a.id)) message.attachments.push(info(a));
    store.changed();
    return { json: { data: info(a) } };
  });

  r.get("/api/attachments/:id/download", (ctx) => {
    const a = store.state.attachments.find((x) => x.id === ctx.params.id);
    const token = bearer(ctx);
    // Agents read attachments of the projects they are assigned to.
    if (token?.startsWith(kAgentKeyPrefix)) {
      const found = agentByKey(svc, token);
      if (!found) throw unauthorized("Invalid API key");
      if (!a) throw notFound("Attachment");
      if (!found.agent.assignments.some((x) => x.projectId === a.projectId)) throw forbidden("This agent has no access to this attachment");
    } else {
      const user = requireUser(svc, ctx);
      if (!a) throw notFound("Attachment");
      memberProject(store, a.projectId, user);
    }
    return { redirect: signedUrl(ctx.baseUrl, svc.secret, "blob", a.blobUrl, svc.now()) };
  });
}
