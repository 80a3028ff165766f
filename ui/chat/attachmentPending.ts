// The composer's pending attachments as plain values: how a picked file
// enters the tray, and how the items still to upload are uploaded and
// registered when the user sends.
import { errorText } from "../api/errorExtraction.ts";
import type { AttachmentInfo } from "./chatTypes.ts";
import { checkAttachmentSize, createAttachmentRecord, kDefaultContentType, uploadAttachmentFile } from "./attachmentApi.ts";

export type PendingStatus = "uploading" | "uploaded" | "error";

// "uploading" means waiting for, or in, its upload: nothing is sent to the
// service before the user sends.
export interface PendingAttachment {
  key: string;
  file: File;
  status: PendingStatus;
  progress: number;
  error?: string;
  attachment?: AttachmentInfo;
  // The picture's local address, for images only.
  previewUrl: string | null;
}

export const kFailedToPersist = "Failed to persist";
export const sharedFiles = (n: number): string => `Shared ${n} file(s)`;

export function pendingAttachment(file: File, key: string, previewUrl: string | null): PendingAttachment {
  const refused = checkAttachmentSize(file);
  if (refused) return { key, file, status: "error", progress: 0, error: refused, previewUrl };
  return { key, file, status: "uploading", progress: 0, previewUrl };
}

export interface UploadTarget {
  baseUrl: string;
  token: string;
  projectId: string;
}

// Uploads and registers one item; resolves with what changes in it.
export async function uploadPending(
  item: PendingAttachment,
  target: UploadTarget,
  onProgress: (percent: number) => void,
): Promise<Pick<PendingAttachment, "status" | "progress" | "error" | "attachment">> {
  const { baseUrl, token, projectId } = target;
  try {
    const uploaded = await uploadAttachmentFile(baseUrl, token, projectId, item.file, onProgress);
    const info = await createAttachmentRecord(baseUrl, token, projectId, item.file.name, uploaded.contentType, uploaded.fileSize, uploaded.blobUrl);
    if (!info) return { status: "error", progress: item.progress, error: kFailedToPersist };
    return { status: "uploaded", progress: 100, attachment: info };
  } catch (e) {
    return { status: "error", progress: item.progress, error: errorText(e) };
  }
}

export function uploadedAttachments(items: PendingAttachment[]): AttachmentInfo[] {
  return items.flatMap((i) => (i.status === "uploaded" && i.attachment ? [i.attachment] : []));
}

// What the composer counts before the uploads: every item not in error, the
// ones still to upload by a stand-in record that is never sent.
export function sendableStandIns(items: PendingAttachment[]): AttachmentInfo[] {
  return items.flatMap((i): AttachmentInfo[] => {
    if (i.status === "error") return [];
    if (i.attachment) return [i.attachment];
    return [{ id: `pending:${i.key}`, filename: i.file.name, mimeType: i.file.type || kDefaultContentType, fileSize: i.file.size, blobUrl: "" }];
  });
}
