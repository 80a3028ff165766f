// Attachments of project messages: what kind of file one is, its size as
// shown, and reading its text for a local agent's prompt.
import { apiFetch } from "../api/request.ts";

export const kTextAttachmentLimit = 102_400;
export const kTruncatedMark = "\n... (truncated)";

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

const downloadPath = (attachmentId: string): string => `/api/attachments/${encodeURIComponent(attachmentId)}/download`;

export function attachmentDownloadUrl(baseUrl: string, attachmentId: string): string {
  return baseUrl + downloadPath(attachmentId);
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
    const res = await apiFetch(downloadPath(attachmentId), { baseUrl, auth: { bearer: token } });
    if (!res.ok) return null;
    const text = await res.text();
    return text.length > limit ? text.slice(0, limit) + kTruncatedMark : text;
  } catch {
    return null;
  }
}
