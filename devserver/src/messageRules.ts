// What every route that takes or shows project messages agrees on: the
// longest text, and which posts moderation has taken down.
import type { ServerMessage } from "./store.ts";

export const kMaxMessageLength = 50_000;

export const isTakenDown = (m: ServerMessage): boolean => m.moderationStatus === "hidden" || m.moderationStatus === "removed";
