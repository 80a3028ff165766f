// What staff, board operators and authors do to a post (take it down or put
// it back) and the log of what staff and operators did. Shared by the board
// routes and the staff's moderation routes.
import type { Services } from "./services.ts";
import type { ModerationStatus, ServerMessage, Store, User } from "./store.ts";

export function setModerationStatus(svc: Services, m: ServerMessage, status: ModerationStatus, by: string): void {
  m.moderationStatus = status;
  m.removedBy = status === "visible" ? null : by;
  svc.store.changed();
}

// The moderation log: every action of staff and board operators, with its
// statement of reasons.
export function logModeration(store: Store, actor: User, action: string, targetType: string, targetId: string, reason: string | null, reportId: string | null): void {
  store.state.moderationLog.push({
    id: store.id(),
    actorId: actor.id,
    actorName: actor.username,
    action,
    targetType,
    targetId,
    reason,
    reportId,
    createdAt: store.iso(),
  });
  store.changed();
}
