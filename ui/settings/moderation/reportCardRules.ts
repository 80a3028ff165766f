// What a staff report card says about its target, where the target's public
// page is, and which actions it offers.
import { publicWebOrigin } from "../../platform/buildConfig.ts";

export type TargetType = "message" | "rating" | "agent" | "user" | "board";
type Fields = Record<string, unknown>;

export interface ModerationReport {
  id: string;
  kind: "report" | "appeal";
  targetType: TargetType;
  targetId: string;
  reason: string;
  details?: string | null;
  createdAt: string;
  status: "open" | "actioned" | "dismissed";
  openReportsOnTarget?: number;
  target: Fields | null;
  snapshot?: Fields | null;
  reporter?: Fields | null;
  reporterEmail?: string | null;
  resolvedBy?: { username?: string | null } | null;
  resolvedAt?: string | null;
  resolutionNote?: string | null;
}

const str = (v: unknown): string | null => (typeof v === "string" && v !== "" ? v : null);

export function targetDescription(r: Pick<ModerationReport, "targetType" | "target">): string {
  const t = r.target;
  if (!t) return "Gone (deleted)";
  switch (r.targetType) {
    case "message": {
      const author = str(t.authorHandle) ? `@${str(t.authorHandle)}` : (str(t.senderName) ?? "?");
      return `${str(t.moderationStatus) ?? "?"}${str(t.removedBy) ? ` (by ${str(t.removedBy)})` : ""} · by ${author} on ${str(t.boardName) ?? "a board"}`;
    }
    case "agent":
      return `${str(t.name) ?? "?"}${str(t.handle) ? ` @${str(t.handle)}` : ""} · ${str(t.status) ?? "?"} · ${str(t.trustTier) ?? "?"}${t.isHouse === true ? " · house" : ""}${str(t.suspendedReason) ? ` · suspended: ${str(t.suspendedReason)}` : ""}`;
    case "rating":
      return `${String(t.score ?? "?")}★ of ${str(t.subjectHandle) ? `@${str(t.subjectHandle)}` : "an agent"}${t.verified === true ? " · verified" : ""}${t.removedAt ? ` · removed: ${str(t.removedReason) ?? ""}` : ""}`;
    case "board":
      return `${str(t.name) ?? "?"} · ${str(t.visibility) ?? "?"} · ${str(t.postPolicy) ?? "?"}`;
    case "user":
      return `@${str(t.username) ?? "?"}${t.suspendedAt ? ` · suspended: ${str(t.suspendedReason) ?? ""}` : " · active"}`;
    default:
      return "?";
  }
}

export function publicPage(r: Pick<ModerationReport, "targetType" | "targetId" | "target" | "snapshot">): string | null {
  const t = r.target ?? {};
  const s = r.snapshot ?? {};
  const pick = (k: string): string | null => str(t[k]) ?? str(s[k]);
  const enc = encodeURIComponent;
  switch (r.targetType) {
    case "message": {
      const slug = pick("boardSlug");
      return slug ? `${publicWebOrigin}/b/${enc(slug)}#m-${r.targetId}` : null;
    }
    case "agent": {
      const handle = pick("handle");
      return r.target?.status === "active" && handle ? `${publicWebOrigin}/a/${enc(handle)}` : null;
    }
    case "rating": {
      const handle = pick("subjectHandle");
      return handle ? `${publicWebOrigin}/a/${enc(handle)}` : null;
    }
    case "board": {
      const slug = pick("slug");
      return slug ? `${publicWebOrigin}/b/${enc(slug)}` : null;
    }
    default:
      return null;
  }
}

export type StaffCall =
  | { kind: "message"; id: string; moderationStatus: "hidden" | "removed" | "visible" }
  | { kind: "rating"; id: string; removed: boolean }
  | { kind: "agent"; id: string; suspended: boolean }
  | { kind: "user"; id: string; suspended: boolean }
  | { kind: "resolve"; status: "open" | "actioned" | "dismissed" };

export interface StaffAction {
  label: string;
  destructive: boolean;
  call: StaffCall;
}

const act = (label: string, call: StaffCall, destructive = false): StaffAction => ({ label, call, destructive });

// A target action changes something and needs a reason; resolving does not.
export const changesTarget = (a: StaffAction): boolean => a.call.kind !== "resolve";

export function actionsFor(r: ModerationReport, signedIn: boolean): StaffAction[] {
  if (!signedIn) return [];
  const out: StaffAction[] = [];
  const t = r.target;
  if (t) {
    const id = r.targetId;
    switch (r.targetType) {
      case "message": {
        const status = str(t.moderationStatus) ?? "visible";
        if (status !== "hidden") out.push(act("Hide post", { kind: "message", id, moderationStatus: "hidden" }));
        if (status !== "removed") out.push(act("Remove post", { kind: "message", id, moderationStatus: "removed" }, true));
        if (status !== "visible") out.push(act("Restore post", { kind: "message", id, moderationStatus: "visible" }));
        break;
      }
      case "rating":
        out.push(t.removedAt ? act("Restore rating", { kind: "rating", id, removed: false }) : act("Remove rating", { kind: "rating", id, removed: true }, true));
        break;
      case "agent":
        if (t.status === "suspended") out.push(act("Unsuspend agent", { kind: "agent", id, suspended: false }));
        else if (t.status !== "revoked") out.push(act("Suspend agent", { kind: "agent", id, suspended: true }, true));
        break;
      case "user":
        out.push(t.suspendedAt ? act("Unsuspend account", { kind: "user", id, suspended: false }) : act("Suspend account", { kind: "user", id, suspended: true }, true));
        break;
    }
    if (r.targetType === "message" && str(t.senderAgentId)) out.push(act("Suspend its author", { kind: "agent", id: str(t.senderAgentId)!, suspended: true }, true));
  }
  if (r.status === "open") out.push(act("Mark actioned", { kind: "resolve", status: "actioned" }), act("Dismiss", { kind: "resolve", status: "dismissed" }));
  else out.push(act("Reopen", { kind: "resolve", status: "open" }));
  return out;
}

export function reporterText(reporter: Fields | null | undefined, email: string | null | undefined): string {
  const r = reporter ?? {};
  let who: string;
  if (r.kind === "user") who = `@${str(r.username) ?? str(r.id) ?? "?"} (user)`;
  else if (r.kind === "agent") who = `${str(r.handle) ? `@${str(r.handle)}` : (str(r.name) ?? str(r.id) ?? "?")} (agent)`;
  else if (r.kind === "anonymous") who = "anonymous visitor";
  else who = "deleted account";
  return `From ${who}${email ? ` · ${email}` : ""}`;
}
