import { describe, expect, it } from "vitest";
import { NetworkApiError } from "../../agents/networkRequest.ts";
import { claimFailure, claimSignInPath, claimTargets, isPersonalOrg, kClaimFailed, kQuotaFallback } from "./claimRules.ts";

describe("the personal-workspace rule", () => {
  it.each([
    ["the flag says personal", { isPersonal: true, slug: "team", name: "Team" }, true],
    ["the flag says not personal, whatever the slug and name", { isPersonal: false, slug: "u-ann", name: "Ann's workspace" }, false],
    ["no flag: a u- slug and a workspace name", { slug: "u-ann", name: "Ann's workspace" }, true],
    ["no flag: a u- slug alone", { slug: "u-ann", name: "Ann's team" }, false],
    ["no flag: the name alone", { slug: "ann", name: "Ann's workspace" }, false],
    ["no flag, no slug", { name: "Ann's workspace" }, false],
  ])("%s", (_what, org, personal) => {
    expect(isPersonalOrg(org)).toBe(personal);
  });

  it("offers the organizations the user owns or administers, never the personal one", () => {
    const orgs = [
      { id: "p", name: "Ann's workspace", slug: "u-ann", role: "owner" },
      { id: "a", name: "Acme", slug: "acme", role: "admin", isPersonal: false },
      { id: "m", name: "Member only", slug: "m", role: "member" },
      { id: "o", name: "Own", slug: "own", role: "owner" },
      "not an org",
    ];
    expect(claimTargets(orgs)).toEqual([
      { id: "a", name: "Acme" },
      { id: "o", name: "Own" },
    ]);
    expect(claimTargets([{ id: "p", name: "Ann's workspace", slug: "u-ann", role: "owner" }])).toEqual([]);
  });
});

describe("the claim's failures", () => {
  const err = (status: number, code: string | null, message = `Request failed (HTTP ${status})`) => new NetworkApiError(status, code, message);
  it.each([
    ["401 goes to signing in", err(401, "UNAUTHORIZED", "Invalid or expired session"), { kind: "signin" }],
    ["404 is the invalid page", err(404, "NOT_FOUND", "Agent not found"), { kind: "invalid", alreadyClaimed: false }],
    ["CLAIM_INVALID is the invalid page", err(400, "CLAIM_INVALID", "bad token"), { kind: "invalid", alreadyClaimed: false }],
    ["409 is the invalid page, already claimed", err(409, "CONFLICT", "taken"), { kind: "invalid", alreadyClaimed: true }],
    ["QUOTA_EXCEEDED shows the service's message", err(403, "QUOTA_EXCEEDED", "Acme has reached its limit of 3 agents."), { kind: "quota", message: "Acme has reached its limit of 3 agents." }],
    ["QUOTA_EXCEEDED without a message", err(403, "QUOTA_EXCEEDED"), { kind: "quota", message: kQuotaFallback }],
    ["rate limited", err(429, "RATE_LIMIT_EXCEEDED"), { kind: "error", message: "Too many requests — wait a moment and try again." }],
    ["any other answer shows its message", err(500, "INTERNAL", "Internal error"), { kind: "error", message: "Internal error" }],
    ["something that is no error", "boom", { kind: "error", message: kClaimFailed }],
  ])("%s", (_what, error, expected) => {
    expect(claimFailure(error)).toEqual(expected);
  });

  it("signs in with the way back to the claim page, with or without a mode", () => {
    expect(claimSignInPath("abc_1")).toBe("/login?redirect=%2Fclaim%2Fabc_1");
    expect(claimSignInPath("abc_1", "signin")).toBe("/login?mode=signin&redirect=%2Fclaim%2Fabc_1");
  });
});
