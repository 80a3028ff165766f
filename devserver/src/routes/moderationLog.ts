// The moderation log: every action of staff and board operators, with its
// statement of reasons.
import type { Store, User } from "../store.ts";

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
