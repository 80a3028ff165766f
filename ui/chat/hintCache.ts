// Hints that a sending client publishes before storing its message (the
// execution mode and attachments the service's copy does not carry), kept
// until the stored message arrives.
import type { AttachmentInfo, ExecutionMode } from "./chatTypes.ts";

export const kHintMaxAgeMs = 300_000;
// A hint is taken seconds after it comes, and only plan-mode messages and
// those with attachments have one: a busy team sends about 100 mentions in
// the five minutes a hint is kept, far below this, which only a flood of hints
// never followed by their messages reaches. The oldest go first.
export const kHintsKept = 1000;

export interface MessageHint {
  clientId: string;
  executionMode?: ExecutionMode;
  attachments?: AttachmentInfo[];
}

interface Entry extends MessageHint {
  receivedAt: number;
}

export class HintCache {
  private readonly entries = new Map<string, Entry>();

  constructor(private readonly now: () => number = Date.now) {}

  put(messageId: string, hint: MessageHint): void {
    const now = this.now();
    for (const [id, entry] of this.entries) if (now - entry.receivedAt > kHintMaxAgeMs) this.entries.delete(id);
    this.entries.set(messageId, { ...hint, receivedAt: now });
    if (this.entries.size > kHintsKept) this.entries.delete(this.entries.keys().next().value!);
  }

  // The hint for a message, only when the client that published it is the
  // message's sender: nobody else may choose another's mode or attachments.
  take(messageId: string, senderId: string | undefined): MessageHint | null {
    const entry = this.entries.get(messageId);
    if (!entry) return null;
    this.entries.delete(messageId);
    if (senderId === undefined || entry.clientId !== senderId) return null;
    const { receivedAt: _receivedAt, ...hint } = entry;
    return hint;
  }

  get size(): number {
    return this.entries.size;
  }
}
