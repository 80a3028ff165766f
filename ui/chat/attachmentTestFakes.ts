// Test stand-ins for the attachment flow: storage that takes PUTs through a
// fake XMLHttpRequest, and the service's upload-address and record replies.
import { vi } from "vitest";
import type { FakeService, RecordedRequest } from "../test/fakeService.ts";

export interface StoredPut {
  url: string;
  contentType: string | undefined;
  body: Blob;
}

type Answer = number | "network-error";

export interface FakeStorage {
  puts: StoredPut[];
  // Transfers waiting for `progress`/`finish` (only when no `answer` is given).
  open: FakeXhr[];
}

export class FakeXhr {
  upload: { onprogress: ((e: { lengthComputable: boolean; loaded: number; total: number }) => void) | null } = { onprogress: null };
  onload: (() => void) | null = null;
  onerror: (() => void) | null = null;
  onabort: (() => void) | null = null;
  status = 0;
  url = "";
  private readonly headers: Record<string, string> = {};

  constructor(private readonly storage: FakeStorage, private readonly answer?: (url: string) => Answer) {}

  open(_method: string, url: string): void {
    this.url = url;
  }

  setRequestHeader(name: string, value: string): void {
    this.headers[name] = value;
  }

  send(body: Blob): void {
    this.storage.puts.push({ url: this.url, contentType: this.headers["Content-Type"], body });
    const answer = this.answer;
    if (!answer) {
      this.storage.open.push(this);
      return;
    }
    setTimeout(() => {
      const a = answer(this.url);
      if (a === "network-error") return this.fail();
      this.progress(body.size, body.size);
      this.finish(a);
    }, 0);
  }

  progress(loaded: number, total: number): void {
    this.upload.onprogress?.({ lengthComputable: true, loaded, total });
  }

  finish(status: number): void {
    this.status = status;
    this.onload?.();
  }

  fail(): void {
    this.onerror?.();
  }
}

// Replaces XMLHttpRequest; with `answer`, each PUT completes on its own with
// that status (or a transport error).
export function fakeStorage(answer?: (url: string) => Answer): FakeStorage {
  const storage: FakeStorage = { puts: [], open: [] };
  vi.stubGlobal(
    "XMLHttpRequest",
    class extends FakeXhr {
      constructor() {
        super(storage, answer);
      }
    },
  );
  return storage;
}

// The service's side: an upload address per file name and a record for each
// registration, as the devserver answers them.
export function serveAttachments(svc: FakeService, projectId: string): void {
  svc.reply(`POST /api/projects/${projectId}/attachments/upload`, (req: RecordedRequest) => {
    const { filename } = req.body as { filename: string };
    return { status: 200, body: { data: { uploadUrl: `https://storage.test/put/${filename}`, key: `${projectId}/k/${filename}` } } };
  });
  svc.reply(`POST /api/projects/${projectId}/attachments`, (req: RecordedRequest) => {
    const body = req.body as { filename: string };
    return { status: 201, body: { data: { id: `att-${body.filename}`, ...body } } };
  });
}
