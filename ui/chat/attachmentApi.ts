// Attachments of project messages: what kind of file one is, its size as
// shown, uploading and registering it, linking it to its message, and
// reading its bytes or, for a local agent's prompt, its text.
import { apiFetch, kDownloadTimeLimitMs, readJson } from "../api/request.ts";
import type { AttachmentInfo } from "./chatTypes.ts";
import { putWithProgress } from "./attachmentTransfer.ts";

export const kTextAttachmentLimit = 102_400;
export const kTruncatedMark = "\n... (truncated)";
export const kMaxAttachmentBytes = 50 * 1024 * 1024;
// The type of a file that has none, and of bytes saved rather than shown.
export const kDefaultContentType = "application/octet-stream";

const tooLarge = (bytes: number): string => `File too large: ${(bytes / (1024 * 1024)).toFixed(1)}MB (max 50MB)`;
const uploadUrlRefused = (status: number): string => `Failed to create upload URL (${status})`;
const kUploadUrlMissing = "Upload URL response missing uploadUrl/key";
const uploadRefused = (status: number): string => `Upload failed (${status})`;
const kUploadNetworkError = "Upload failed (network error)";

const kTextMimeTypes = new Set([
  "application/json",
  "application/xml",
  "application/javascript",
  "application/typescript",
  "application/x-yaml",
  "application/toml",
]);

const kTextExtensions = new Set([
  "txt", "ts", "tsx", "js", "jsx", "py", "json", "md", "log", "csv", "yaml", "yml", "toml", "rs", "go", "java", "html",
  "css", "xml", "sql", "sh", "bash", "zsh", "env", "cfg", "ini", "conf", "diff", "patch", "c", "cpp", "h", "hpp", "rb",
  "php", "swift", "kt",
]);

// SVG may carry scripts, so it is never drawn inline: it counts as a file.
export function isImageMime(mimeType: string): boolean {
  return mimeType.startsWith("image/") && !mimeType.includes("svg");
}

export function isTextMime(mimeType: string): boolean {
  return mimeType.startsWith("text/") || kTextMimeTypes.has(mimeType);
}

export function isTextFilename(filename: string): boolean {
  const dot = filename.lastIndexOf(".");
  const extension = dot >= 0 ? filename.slice(dot + 1) : filename;
  return kTextExtensions.has(extension.toLowerCase());
}

export function formatFileSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

// null when the file may be attached, else why not.
export function checkAttachmentSize(file: { size: number }): string | null {
  return file.size > kMaxAttachmentBytes ? tooLarge(file.size) : null;
}

export interface UploadedFile {
  // The storage key, registered as the attachment's `blobUrl`.
  blobUrl: string;
  contentType: string;
  fileSize: number;
}

const asText = (v: unknown): string | undefined => (typeof v === "string" && v !== "" ? v : undefined);

// A field of the answer, from its `data` when that holds it, else from the top level.
function field(reply: unknown, name: string): string | undefined {
  if (typeof reply !== "object" || reply === null) return undefined;
  const r = reply as Record<string, unknown>;
  const data = typeof r.data === "object" && r.data !== null ? (r.data as Record<string, unknown>) : {};
  return asText(data[name]) ?? asText(r[name]);
}

// Asks the service for an upload address (authorised by the token in the
// body, not a header), then sends the bytes there. Throws with the text the
// tray shows.
export async function uploadAttachmentFile(
  baseUrl: string,
  token: string,
  projectId: string,
  file: File,
  onProgress?: (percent: number) => void,
): Promise<UploadedFile> {
  const contentType = file.type || kDefaultContentType;
  const res = await apiFetch(`/api/projects/${encodeURIComponent(projectId)}/attachments/upload`, {
    method: "POST",
    baseUrl,
    auth: "none",
    body: { token, filename: file.name, contentType, fileSize: file.size },
  });
  if (!res.ok) throw new Error(uploadUrlRefused(res.status));
  const reply = await readJson(res);
  const uploadUrl = field(reply, "uploadUrl");
  const key = field(reply, "key");
  if (!uploadUrl || !key) throw new Error(kUploadUrlMissing);
  let status: number;
  try {
    ({ status } = await putWithProgress(uploadUrl, file, contentType, onProgress));
  } catch {
    throw new Error(kUploadNetworkError);
  }
  if (status < 200 || status > 299) throw new Error(uploadRefused(status));
  return { blobUrl: key, contentType, fileSize: file.size };
}

function isAttachmentInfo(v: unknown): v is AttachmentInfo {
  if (typeof v !== "object" || v === null) return false;
  const a = v as Record<string, unknown>;
  return typeof a.id === "string" && typeof a.filename === "string" && typeof a.mimeType === "string" && typeof a.fileSize === "number" && typeof a.blobUrl === "string";
}

// Registers an uploaded file; null when the service does not answer with a
// success carrying the record.
export async function createAttachmentRecord(
  baseUrl: string,
  token: string,
  projectId: string,
  filename: string,
  mimeType: string,
  fileSize: number,
  blobUrl: string,
): Promise<AttachmentInfo | null> {
  const res = await apiFetch(`/api/projects/${encodeURIComponent(projectId)}/attachments`, {
    method: "POST",
    baseUrl,
    auth: { bearer: token },
    body: { filename, mimeType, fileSize, blobUrl },
  });
  if (!res.ok) return null;
  const reply = await readJson(res);
  const data = typeof reply === "object" && reply !== null ? (reply as Record<string, unknown>).data : undefined;
  return isAttachmentInfo(data) ? data : null;
}

// Ties each attachment to its message: one request each, not awaited, and a
// failure only logged (the message is delivered either way).
export function linkAttachment(baseUrl: string, token: string, projectId: string, attachmentIds: string[], messageId: string): void {
  for (const id of attachmentIds) {
    apiFetch(`/api/projects/${encodeURIComponent(projectId)}/attachments/${encodeURIComponent(id)}`, {
      method: "PATCH",
      baseUrl,
      auth: { bearer: token },
      body: { messageId },
    }).then(
      (res) => {
        if (!res.ok) console.error("[attachmentApi] linkAttachment failed:", `HTTP ${res.status}`);
      },
      (e: unknown) => console.error("[attachmentApi] linkAttachment failed:", e),
    );
  }
}

const downloadPath = (attachmentId: string): string => `/api/attachments/${encodeURIComponent(attachmentId)}/download`;

export function attachmentDownloadUrl(baseUrl: string, attachmentId: string): string {
  return baseUrl + downloadPath(attachmentId);
}

// The attachment's bytes, following the service's redirect to storage; null
// on any failure.
export async function fetchAttachmentBlob(baseUrl: string, token: string, attachmentId: string): Promise<Blob | null> {
  try {
    const res = await apiFetch(downloadPath(attachmentId), { baseUrl, auth: { bearer: token }, timeLimitMs: kDownloadTimeLimitMs });
    if (!res.ok) return null;
    return await res.blob();
  } catch {
    return null;
  }
}

// The text of a text attachment, cut at `limit` characters; null for other
// files and on any failure.
export async function fetchAttachmentText(
  baseUrl: string,
  token: string,
  attachmentId: string,
  mimeType: string,
  filename: string,
  limit: number = kTextAttachmentLimit,
): Promise<string | null> {
  if (!isTextMime(mimeType) && !isTextFilename(filename)) return null;
  try {
    const res = await apiFetch(downloadPath(attachmentId), { baseUrl, auth: { bearer: token }, timeLimitMs: kDownloadTimeLimitMs });
    if (!res.ok) return null;
    const text = await res.text();
    return text.length > limit ? text.slice(0, limit) + kTruncatedMark : text;
  } catch {
    return null;
  }
}
