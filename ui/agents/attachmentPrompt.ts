// The prompt of a local agent's turn for a message with attachments: the
// text, then each file as its content or as a line that describes it.
import type { AttachmentInfo } from "../chat/chatTypes.ts";
import { formatFileSize, isImageMime, isTextFilename, isTextMime } from "../chat/attachmentApi.ts";

export const kAttachedFilesHeading = "--- Attached Files ---";
const kFence = "```";

function describe(a: AttachmentInfo, content: string | null): string {
  const size = formatFileSize(a.fileSize);
  if (isTextMime(a.mimeType) || isTextFilename(a.filename)) {
    return content !== null
      ? `[File: ${a.filename}]\n${kFence}\n${content}\n${kFence}`
      : `[File: ${a.filename} (${size}) — could not fetch content]`;
  }
  if (isImageMime(a.mimeType)) return `[Image: ${a.filename} (${size}) — attachment id: ${a.id}]`;
  return `[File: ${a.filename} (${size}) — binary file, cannot display contents]`;
}

// `fetchText` is asked only for text attachments; null means not available.
export async function promptWithAttachments(
  text: string,
  attachments: AttachmentInfo[] | undefined,
  fetchText: (a: AttachmentInfo) => Promise<string | null>,
): Promise<string> {
  if (!attachments || attachments.length === 0) return text;
  const contents = await Promise.all(
    attachments.map((a) => (isTextMime(a.mimeType) || isTextFilename(a.filename) ? fetchText(a).catch(() => null) : Promise.resolve(null))),
  );
  const entries = attachments.map((a, i) => describe(a, contents[i] ?? null));
  return `${text}\n\n${kAttachedFilesHeading}\n${entries.join("\n")}`;
}
