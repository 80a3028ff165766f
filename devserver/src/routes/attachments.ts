// Attachments: a signed upload address on the devserver, the attachment
// record, linking it to a message, and the download redirect to a signed,
// readable address.
import { createHmac, timingSafeEqual } from "node:crypto";
import type { Router } from "../http/router.ts";
import { ApiError, badRequest, conflict, forbidden, notFound, unauthorized } from "../http/errors.ts";
import { optNumber, reqString } from "../http/validate.ts";
import { bearer, kAgentKeyPrefix, agentByKey, requireUser, sessionUser } from "../auth.ts";
import { memberProject, writerProject } from "../access.ts";
import type { Services } from "../services.ts";
import type { Attachment } from "../store.ts";

export const kMaxAttachmentBytes = 50 * 1024 * 1024;
const kLinkTtlMs = 15 * 60 * 1000;
const tooLarge = (): ApiError => new ApiError(413, "FILE_TOO_LARGE", "File too large (max 50MB)");
const sizeMismatch = (): ApiError => new ApiError(400, "SIZE_MISMATCH", "The body's size differs from the declared fileSize");

// What an address is signed for. An upload address also fixes the content
// type and the size that were declared, as a storage service's presigned PUT
// does, so the bytes that arrive are the ones the client announced.
interface Grant {
  purpose: "upload" | "blob";
  key: string;
  contentType?: string;
  size?: number;
}

function sign(secret: string, g: Grant, exp: number): string {
  const fields = [g.purpose, g.key, g.contentType ?? "", g.size ?? "", exp];
  return createHmac("sha256", secret).update(fields.join("\n")).digest("base64url");
}

// The grant the address carries, when its signature holds and it has not
// expired.
function verify(secret: string, purpose: Grant["purpose"], key: string, q: URLSearchParams, now: number): Grant | null {
  const exp = Number(q.get("exp"));
  if (!Number.isFinite(exp) || exp < now) return null;
  const grant: Grant = { purpose, key };
  if (purpose === "upload") {
    grant.contentType = q.get("ct") ?? "";
    grant.size = Number(q.get("size"));
    if (!Number.isInteger(grant.size)) return null;
  }
  const want = Buffer.from(sign(secret, grant, exp));
  const got = Buffer.from(q.get("sig") ?? "");
  return want.length === got.length && timingSafeEqual(want, got) ? grant : null;
}

function signedUrl(base: string, secret: string, g: Grant, now: number): string {
  const exp = now + kLinkTtlMs;
  const path = g.purpose === "upload" ? "__uploads" : "__blobs";
  const fixed = g.purpose === "upload" ? `&ct=${encodeURIComponent(g.contentType ?? "")}&size=${g.size}` : "";
  return `${base}/${path}/${encodeURIComponent(g.key)}?exp=${exp}${fixed}&sig=${sign(secret, g, exp)}`;
}

function requireSize(body: Record<string, unknown>): number {
  const fileSize = optNumber(body, "fileSize");
  if (fileSize === undefined || !Number.isInteger(fileSize) || fileSize < 0) throw badRequest("fileSize is required", { field: "fileSize" });
  if (fileSize > kMaxAttachmentBytes) throw tooLarge();
  return fileSize;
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
    const contentType = reqString(body, "contentType", { max: 255 });
    const size = requireSize(body);
    const key = `${project.id}/${store.id()}/${filename}`;
    const uploadUrl = signedUrl(ctx.baseUrl, svc.secret, { purpose: "upload", key, contentType, size }, svc.now());
    return { json: { data: { uploadUrl, key } } };
  });

  r.put("/__uploads/:key", async (ctx) => {
    const grant = verify(svc.secret, "upload", ctx.params.key, ctx.query, svc.now());
    if (!grant) throw forbidden("Upload address is invalid or expired");
    if ((ctx.req.headers["content-type"] ?? "") !== grant.contentType) {
      throw forbidden("Content-Type differs from the one the upload address was made for", "SIGNATURE_MISMATCH");
    }
    // Refused before reading when the announced length already differs.
    const announced = ctx.req.headers["content-length"];
    if (announced !== undefined && Number(announced) !== grant.size) throw sizeMismatch();
    const bytes = await ctx.rawBody();
    if (bytes.length !== grant.size) throw sizeMismatch();
    store.state.blobs[grant.key] = { contentType: grant.contentType ?? "", bytes: bytes.toString("base64") };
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
    const fileSize = requireSize(body);
    if (Buffer.byteLength(store.state.blobs[blobUrl].bytes, "base64") !== fileSize) {
      throw badRequest("fileSize differs from the uploaded file", { field: "fileSize" });
    }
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
    store.audit(project.orgId, user.id, "attachment.upload", a.filename, {
      resourceType: "attachment",
      details: { name: a.filename, projectName: project.name },
    });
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
    if (message.senderType !== "user" || message.senderId !== user.id) throw forbidden("Attachments can be linked only to your own messages");
    if (a.messageId !== null && a.messageId !== messageId) throw conflict("This attachment belongs to another message");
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
    return { redirect: signedUrl(ctx.baseUrl, svc.secret, { purpose: "blob", key: a.blobUrl }, svc.now()) };
  });
}
