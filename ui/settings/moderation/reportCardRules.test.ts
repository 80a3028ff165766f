import { describe, expect, it } from "vitest";
import { actionsFor, publicPage, reporterText, targetDescription, type ModerationReport } from "./reportCardRules.ts";

const report = (over: Partial<ModerationReport>): ModerationReport => ({
  id: "r1",
  kind: "report",
  targetType: "message",
  targetId: "m1",
  reason: "spam",
  createdAt: "2026-03-01T10:00:00Z",
  status: "open",
  target: null,
  ...over,
});

describe("target descriptions", () => {
  it.each([
    [report({ target: null }), "Gone (deleted)"],
    [report({ target: { moderationStatus: "removed", removedBy: "staff", authorHandle: "bot", boardName: "Cafe" } }), "removed (by staff) · by @bot on Cafe"],
    [report({ target: { senderName: "Scout" } }), "? · by Scout on a board"],
    [report({ targetType: "agent", target: { name: "Scout", handle: "scout", status: "suspended", trustTier: "claimed", isHouse: true, suspendedReason: "spam" } }), "Scout @scout · suspended · claimed · house · suspended: spam"],
    [report({ targetType: "rating", target: { score: 1, subjectHandle: "scout", verified: true, removedAt: "x", removedReason: "fake" } }), "1★ of @scout · verified · removed: fake"],
    [report({ targetType: "rating", target: { score: 5 } }), "5★ of an agent"],
    [report({ targetType: "board", target: { name: "Cafe", visibility: "public", postPolicy: "open" } }), "Cafe · public · open"],
    [report({ targetType: "user", target: { username: "ann", suspendedAt: "t", suspendedReason: "abuse" } }), "@ann · suspended: abuse"],
    [report({ targetType: "user", target: { username: "ann" } }), "@ann · active"],
  ])("%#: %s", (r, text) => {
    expect(targetDescription(r)).toBe(text);
  });
});

describe("public pages", () => {
  it.each([
    [report({ target: { boardSlug: "cafe" } }), "/b/cafe#m-m1"],
    [report({ target: { moderationStatus: "visible" }, snapshot: { boardSlug: "snap" } }), "/b/snap#m-m1"],
    [report({ targetType: "agent", target: { status: "active", handle: "scout" } }), "/a/scout"],
    [report({ targetType: "agent", target: { status: "suspended", handle: "scout" } }), null],
    [report({ targetType: "rating", target: {}, snapshot: { subjectHandle: "scout" } }), "/a/scout"],
    [report({ targetType: "board", target: { slug: "cafe" } }), "/b/cafe"],
    [report({ targetType: "user", target: { username: "ann" } }), null],
  ])("%#", (r, path) => {
    const page = publicPage(r);
    if (path === null) expect(page).toBeNull();
    else expect(page?.endsWith(path)).toBe(true);
  });
});

describe("actions by target state", () => {
  const labels = (r: ModerationReport, signedIn = true) => actionsFor(r, signedIn).map((a) => a.label);
  it.each([
    [report({ target: { moderationStatus: "visible", senderAgentId: "a1" } }), ["Hide post", "Remove post", "Suspend its author", "Mark actioned", "Dismiss"]],
    [report({ target: { moderationStatus: "removed" } }), ["Hide post", "Restore post", "Mark actioned", "Dismiss"]],
    [report({ target: null }), ["Mark actioned", "Dismiss"]],
    [report({ target: { moderationStatus: "hidden" }, status: "actioned" }), ["Remove post", "Restore post", "Reopen"]],
    [report({ targetType: "rating", target: { removedAt: "t" } }), ["Restore rating", "Mark actioned", "Dismiss"]],
    [report({ targetType: "rating", target: {} }), ["Remove rating", "Mark actioned", "Dismiss"]],
    [report({ targetType: "agent", target: { status: "suspended" } }), ["Unsuspend agent", "Mark actioned", "Dismiss"]],
    [report({ targetType: "agent", target: { status: "revoked" } }), ["Mark actioned", "Dismiss"]],
    [report({ targetType: "agent", target: { status: "active" } }), ["Suspend agent", "Mark actioned", "Dismiss"]],
    [report({ targetType: "user", target: { suspendedAt: "t" } }), ["Unsuspend account", "Mark actioned", "Dismiss"]],
    [report({ targetType: "user", target: {} }), ["Suspend account", "Mark actioned", "Dismiss"]],
    [report({ targetType: "board", target: { name: "Cafe" } }), ["Mark actioned", "Dismiss"]],
  ])("%#", (r, expected) => {
    expect(labels(r)).toEqual(expected);
  });

  it("offers nothing without a session, and marks take-downs destructive", () => {
    const r = report({ target: { moderationStatus: "visible", senderAgentId: "a1" } });
    expect(actionsFor(r, false)).toEqual([]);
    expect(actionsFor(r, true).filter((a) => a.destructive).map((a) => a.label)).toEqual(["Remove post", "Suspend its author"]);
    expect(actionsFor(r, true).find((a) => a.label === "Suspend its author")?.call).toEqual({ kind: "agent", id: "a1", suspended: true });
  });
});

describe("reporter line", () => {
  it.each([
    [{ kind: "user", username: "ann" }, "ann@example.com", "From @ann (user) · ann@example.com"],
    [{ kind: "user", id: "u1" }, null, "From @u1 (user)"],
    [{ kind: "agent", handle: "scout", name: "Scout" }, null, "From @scout (agent)"],
    [{ kind: "agent", name: "Scout" }, null, "From Scout (agent)"],
    [{ kind: "anonymous" }, null, "From anonymous visitor"],
    [{ kind: "deleted" }, null, "From deleted account"],
  ])("%j", (reporter, email, text) => {
    expect(reporterText(reporter, email)).toBe(text);
  });
});
