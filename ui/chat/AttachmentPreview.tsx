// A message's attachments inside its bubble: pictures drawn inline, every
// other file as a button that downloads it.
import { useEffect, useState } from "react";
import { currentBaseUrl, currentToken } from "../api/request.ts";
import type { AttachmentInfo } from "./chatTypes.ts";
import { fetchAttachmentBlob, formatFileSize, isImageMime, kDefaultContentType } from "./attachmentApi.ts";
import { cachedAttachmentBlob } from "./attachmentBlobCache.ts";
import { DocumentIcon, DownloadIcon } from "./AttachmentIcons.tsx";
import "./AttachmentPreview.css";

const kLoadingImage = "Loading image...";
const kReleaseDownloadAfterMs = 1000;

function downloadBlob(id: string): Promise<Blob | null> {
  const token = currentToken();
  return token ? fetchAttachmentBlob(currentBaseUrl(), token, id) : Promise.resolve(null);
}

// The bytes are re-typed before they get an address of our own: the type
// storage answers with is whatever the uploader sent, and an object address
// of HTML would run as our page when opened.
function asImage(blob: Blob, mimeType: string): Blob {
  return new Blob([blob], { type: isImageMime(mimeType) ? mimeType : kDefaultContentType });
}

function AttachmentImage({ attachment }: { attachment: AttachmentInfo }) {
  const [url, setUrl] = useState<string | null>(null);
  // Bytes that do not decode as a picture keep the box: never a broken image.
  const [undecodable, setUndecodable] = useState(false);

  useEffect(() => {
    let gone = false;
    let made: string | null = null;
    void cachedAttachmentBlob(attachment.id, () => downloadBlob(attachment.id)).then((blob) => {
      if (!blob) return;
      made = URL.createObjectURL(asImage(blob, attachment.mimeType));
      if (gone) URL.revokeObjectURL(made);
      else setUrl(made);
    });
    return () => {
      gone = true;
      setUrl(null);
      setUndecodable(false);
      if (made) URL.revokeObjectURL(made);
    };
  }, [attachment.id, attachment.mimeType]);

  if (!url || undecodable) {
    return (
      <div className="attachment-image-loading" title={attachment.filename}>
        {kLoadingImage}
      </div>
    );
  }
  return (
    <button type="button" className="attachment-image" title={attachment.filename} onClick={() => window.open(url, "_blank")}>
      <img src={url} alt={attachment.filename} loading="lazy" onError={() => setUndecodable(true)} />
    </button>
  );
}

function AttachmentFile({ attachment }: { attachment: AttachmentInfo }) {
  const [downloading, setDownloading] = useState(false);

  async function download() {
    if (downloading) return;
    setDownloading(true);
    try {
      const blob = await downloadBlob(attachment.id);
      if (!blob) return;
      // Saved, never opened: the link carries `download` and a neutral type.
      const url = URL.createObjectURL(new Blob([blob], { type: kDefaultContentType }));
      const link = document.createElement("a");
      link.href = url;
      link.download = attachment.filename;
      link.rel = "noopener";
      document.body.appendChild(link);
      link.click();
      link.remove();
      setTimeout(() => URL.revokeObjectURL(url), kReleaseDownloadAfterMs);
    } finally {
      setDownloading(false);
    }
  }

  return (
    <button
      type="button"
      className="attachment-file"
      title={attachment.filename}
      aria-label={`Download ${attachment.filename}`}
      disabled={downloading}
      onClick={() => void download()}
    >
      <DocumentIcon />
      <span className="attachment-file-text">
        <span className="attachment-file-name">{attachment.filename}</span>
        <span className="attachment-file-size">{formatFileSize(attachment.fileSize)}</span>
      </span>
      <DownloadIcon />
    </button>
  );
}

export function AttachmentList({ attachments }: { attachments: AttachmentInfo[] }) {
  return (
    <div className="attachment-list">
      {attachments.map((a) => (isImageMime(a.mimeType) ? <AttachmentImage key={a.id} attachment={a} /> : <AttachmentFile key={a.id} attachment={a} />))}
    </div>
  );
}
