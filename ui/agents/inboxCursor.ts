// What a responder keeps across restarts, per agent id: the inbox cursor, the
// contact policy the service last accepted, and the messages already taken on,
// so that an event polled again after a restart is not answered twice.
import { storage } from "../platform/storage.ts";
import { kMaxAnswerAgeMs } from "./networkTurn.ts";

const cursorKey = (agentId: string): string => `network_cursor:${agentId}`;
const appliedKey = (agentId: string): string => `network_inbound_applied:${agentId}`;
const answeredKey = (agentId: string): string => `network_answered:${agentId}`;

export async function loadCursor(agentId: string): Promise<string | null> {
  const v = await storage.get(cursorKey(agentId)).catch(() => null);
  return typeof v === "string" && v !== "" ? v : null;
}

export const saveCursor = (agentId: string, cursor: string): Promise<void> => storage.set(cursorKey(agentId), cursor).catch(() => undefined);

export async function loadAppliedMode(agentId: string): Promise<string | null> {
  const v = await storage.get(appliedKey(agentId)).catch(() => null);
  return typeof v === "string" ? v : null;
}

export const saveAppliedMode = (agentId: string, mode: string): Promise<void> => storage.set(appliedKey(agentId), mode);

// Message ids taken on, with their creation time. A message older than the
// answer window is never answered again anyway, so such entries are dropped.
export class AnsweredMessages {
  private constructor(
    private readonly agentId: string,
    private readonly ids: Map<string, number>,
  ) {}

  static async load(agentId: string): Promise<AnsweredMessages> {
    const v = await storage.get(answeredKey(agentId)).catch(() => null);
    const ids = new Map<string, number>();
    if (v && typeof v === "object" && !Array.isArray(v)) {
      for (const [id, at] of Object.entries(v)) if (typeof at === "number") ids.set(id, at);
    }
    return new AnsweredMessages(agentId, ids);
  }

  has(id: string): boolean {
    return this.ids.has(id);
  }

  add(id: string, createdAt: string): void {
    this.ids.set(id, Date.parse(createdAt));
  }

  async save(now: number): Promise<void> {
    for (const [id, at] of this.ids) if (!(now - at <= kMaxAnswerAgeMs)) this.ids.delete(id);
    await storage.set(answeredKey(this.agentId), Object.fromEntries(this.ids)).catch(() => undefined);
  }
}
