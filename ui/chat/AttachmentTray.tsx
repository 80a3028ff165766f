// The composer's attachment tray: files picked with the attach button,
// dropped on the composer or pasted into it wait here as thumbnails, and are
// uploaded and registered only when the user sends.
//
// Wiring, for the chat window:
//   const tray = useAttachmentTray(projectId, chatDisabled);
//   <AttachmentDropZone tray={tray}>
//     <Composer attachmentTray={<AttachmentTray tray={tray} />} attachments={tray.attachments}
//               uploading={tray.uploading} onSend={tray.wrapSend(send)} ... />
//   </AttachmentDropZone>
// `tray.attachments` holds a stand-in for each item still to upload so that
// the composer counts it; `wrapSend` uploads those first and hands `send` the
// real records. Linking them to the new message stays with `send`.
import { useCallback, useEffect, useRef, useState, type DragEvent, type ReactNode } from "react";
import { currentBaseUrl, currentToken } from "../api/request.ts";
import type { AttachmentInfo } from "./chatTypes.ts";
import type { ComposerSendResult } from "./Composer.tsx";
import { isImageMime } from "./attachmentApi.ts";
import { pendingAttachment, sendableStandIns, sharedFiles, uploadedAttachments, uploadPending, type PendingAttachment } from "./attachmentPending.ts";
import { kNotSignedIn } from "./sendMessage.ts";
import { DocumentIcon } from "./AttachmentIcons.tsx";
import "./AttachmentTray.css";

const kAttachTitle = "Attach file";
const kDropHint = "Drop files to attach";
const kItemError = "Error";

export type SendAction = (text: string, attachments: AttachmentInfo[]) => Promise<ComposerSendResult>;

export interface AttachmentTrayState {
  items: PendingAttachment[];
  // For the composer's `attachments`: every item not in error.
  attachments: AttachmentInfo[];
  uploading: boolean;
  // Picking, dropping and removing are off while the chat is disabled or a
  // send is under way.
  disabled: boolean;
  addFiles(files: File[]): void;
  remove(key: string): void;
  wrapSend(send: SendAction): SendAction;
}

let nextKey = 0;

const release = (items: PendingAttachment[]): void => {
  for (const i of items) if (i.previewUrl) URL.revokeObjectURL(i.previewUrl);
};

export function useAttachmentTray(projectId: string, chatDisabled = false): AttachmentTrayState {
  const [items, setItemsState] = useState<PendingAttachment[]>([]);
  const [uploading, setUploading] = useState(false);
  const [sending, setSending] = useState(false);
  // The async send reads the items as they are now, not as they were drawn.
  const itemsRef = useRef(items);
  const setItems = useCallback((change: (prev: PendingAttachment[]) => PendingAttachment[]) => {
    itemsRef.current = change(itemsRef.current);
    setItemsState(itemsRef.current);
  }, []);
  const update = useCallback(
    (key: string, patch: Partial<PendingAttachment>) => setItems((prev) => prev.map((i) => (i.key === key ? { ...i, ...patch } : i))),
    [setItems],
  );

  // Raised whenever the tray is reset, so that a send started before knows.
  const generation = useRef(0);

  // Another project starts with an empty tray; leaving releases the previews.
  useEffect(
    () => () => {
      generation.current += 1;
      release(itemsRef.current);
      itemsRef.current = [];
      setItemsState([]);
    },
    [projectId],
  );

  const disabled = chatDisabled || sending;

  const addFiles = useCallback(
    (files: File[]) => {
      if (disabled || files.length === 0) return;
      const added = files.map((f) => pendingAttachment(f, String(++nextKey), isImageMime(f.type) ? URL.createObjectURL(f) : null));
      setItems((prev) => [...prev, ...added]);
    },
    [disabled, setItems],
  );

  const remove = useCallback(
    (key: string) =>
      setItems((prev) => {
        release(prev.filter((i) => i.key === key));
        return prev.filter((i) => i.key !== key);
      }),
    [setItems],
  );

  const wrapSend = useCallback(
    (send: SendAction): SendAction =>
      async (text, standIns) => {
        setSending(true);
        const started = generation.current;
        try {
          const toUpload = itemsRef.current.filter((i) => i.status === "uploading");
          if (toUpload.length > 0) {
            const token = currentToken();
            const baseUrl = currentBaseUrl();
            if (!token || !baseUrl) return { ok: false, error: kNotSignedIn };
            setUploading(true);
            const done = await Promise.all(
              toUpload.map(async (item) => {
                const result = await uploadPending(item, { baseUrl, token, projectId }, (progress) => update(item.key, { progress }));
                update(item.key, result);
                return result.status === "uploaded";
              }),
            );
            setUploading(false);
            // The failed items stay marked in the tray; that is the message.
            if (!done.some(Boolean)) return { ok: false, error: "" };
            // The user moved to another project meanwhile: these files were not for it.
            if (generation.current !== started) return { ok: false, error: "" };
          }
          const attachments = uploadedAttachments(itemsRef.current);
          // The composer named the files it counted; name those actually sent.
          const sentText = text === sharedFiles(standIns.length) ? sharedFiles(attachments.length) : text;
          const result = await send(sentText, attachments);
          // Sent items leave the tray; failed ones stay marked until removed.
          if (result.ok) {
            setItems((prev) => {
              release(prev.filter((i) => i.status === "uploaded"));
              return prev.filter((i) => i.status !== "uploaded");
            });
          }
          return result;
        } finally {
          setUploading(false);
          setSending(false);
        }
      },
    [projectId, setItems, update],
  );

  return { items, attachments: sendableStandIns(items), uploading, disabled, addFiles, remove, wrapSend };
}

function PaperclipIcon() {
  return (
    <svg viewBox="0 0 24 24" width="18" height="18" aria-hidden="true" fill="none" stroke="currentColor" strokeWidth="1.8" strokeLinecap="round" strokeLinejoin="round">
      <path d="m21 11-8.6 8.6a5.5 5.5 0 0 1-7.8-7.8l8.9-8.9a3.7 3.7 0 0 1 5.2 5.2l-8.9 8.9a1.8 1.8 0 0 1-2.6-2.6l8.2-8.2" />
    </svg>
  );
}

function TrayItem({ item, onRemove }: { item: PendingAttachment; onRemove(): void }) {
  const name = item.file.name;
  return (
    <li className={`attachment-thumb ${item.status}`} title={item.error ?? name}>
      {item.previewUrl ? (
        <img src={item.previewUrl} alt={name} />
      ) : (
        <div className="attachment-thumb-file">
          <DocumentIcon />
          <span>{name}</span>
        </div>
      )}
      {item.status === "uploading" && item.progress > 0 ? (
        <div className="attachment-progress" role="progressbar" aria-label={`Uploading ${name}`} aria-valuemin={0} aria-valuemax={100} aria-valuenow={Math.round(item.progress)}>
          <div style={{ width: `${item.progress}%` }} />
        </div>
      ) : null}
      {item.status === "error" ? (
        <div className="attachment-thumb-error" aria-label={`${name}: ${item.error ?? kItemError}`}>
          {kItemError}
        </div>
      ) : null}
      <button type="button" className="attachment-remove" aria-label={`Remove ${name}`} onClick={onRemove}>
        ×
      </button>
    </li>
  );
}

// The attach button and the pending items; goes in the composer's tray slot.
export function AttachmentTray({ tray }: { tray: AttachmentTrayState }) {
  const input = useRef<HTMLInputElement>(null);
  return (
    <div className="attachment-tray">
      <button type="button" className="icon-button attachment-pick" title={kAttachTitle} aria-label={kAttachTitle} disabled={tray.disabled || tray.uploading} onClick={() => input.current?.click()}>
        <PaperclipIcon />
      </button>
      <input
        ref={input}
        type="file"
        multiple
        hidden
        aria-label="Files to attach"
        onChange={(e) => {
          tray.addFiles(Array.from(e.target.files ?? []));
          // The same file may be picked again after removing it.
          e.target.value = "";
        }}
      />
      {tray.items.length > 0 ? (
        <ul className="attachment-tray-items">
          {tray.items.map((item) => (
            <TrayItem key={item.key} item={item} onRemove={() => tray.remove(item.key)} />
          ))}
        </ul>
      ) : null}
    </div>
  );
}

const carriesFiles = (e: DragEvent): boolean => Array.from(e.dataTransfer?.types ?? []).includes("Files");

// Wraps the composer: files dropped on it or pasted into it join the tray.
export function AttachmentDropZone({ tray, children }: { tray: AttachmentTrayState; children: ReactNode }) {
  // Counted, because entering a child element leaves the parent.
  const [depth, setDepth] = useState(0);
  const over = depth > 0 && !tray.disabled;
  return (
    <div
      className={over ? "attachment-drop-zone dragging" : "attachment-drop-zone"}
      onDragEnter={(e) => {
        if (!carriesFiles(e)) return;
        e.preventDefault();
        setDepth((d) => d + 1);
      }}
      onDragOver={(e) => {
        if (!carriesFiles(e)) return;
        e.preventDefault();
        e.dataTransfer.dropEffect = tray.disabled ? "none" : "copy";
      }}
      onDragLeave={(e) => {
        if (carriesFiles(e)) setDepth((d) => Math.max(0, d - 1));
      }}
      onDrop={(e) => {
        if (!carriesFiles(e)) return;
        e.preventDefault();
        setDepth(0);
        tray.addFiles(Array.from(e.dataTransfer.files));
      }}
      onPaste={(e) => {
        const files = Array.from(e.clipboardData?.files ?? []);
        if (files.length === 0) return;
        // A paste of files attaches them and inserts no text.
        e.preventDefault();
        tray.addFiles(files);
      }}
    >
      {children}
      {over ? <div className="attachment-drop-hint">{kDropHint}</div> : null}
    </div>
  );
}
