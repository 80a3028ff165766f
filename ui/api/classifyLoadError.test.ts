import { describe, expect, it } from "vitest";
import { classifyLoadError, networkLoadError } from "./classifyLoadError.ts";

const orgs = [
  { id: "free-org", plan: "free" },
  { id: "team-org", plan: "team" },
  { id: "agency-org", plan: "agency-starter" },
  { id: "pro-org", plan: "pro" },
];

describe("classifyLoadError", () => {
  it.each([
    { why: "403 without code, free plan", status: 403, body: {}, org: "free-org", kind: "plan-required", message: "This feature requires the Team or Agency plan" },
    { why: "403 without code, pro plan", status: 403, body: null, org: "pro-org", kind: "plan-required", message: "This feature requires the Team or Agency plan" },
    { why: "403 without code, team plan", status: 403, body: {}, org: "team-org", kind: "error", message: "Failed to load usage stats (403)" },
    { why: "403 without code, agency plan", status: 403, body: {}, org: "agency-org", kind: "error", message: "Failed to load usage stats (403)" },
    { why: "403 unknown org", status: 403, body: {}, org: "nope", kind: "error", message: "Failed to load usage stats (403)" },
    { why: "INSUFFICIENT_SCOPE on free", status: 403, body: { error: { code: "INSUFFICIENT_SCOPE", message: "Needs admin" } }, org: "free-org", kind: "error", message: "Needs admin" },
    { why: "402 on team", status: 402, body: {}, org: "team-org", kind: "plan-required", message: "This feature requires the Team or Agency plan" },
    { why: "PLAN_REQUIRED code on team", status: 403, body: { error: { code: "PLAN_REQUIRED", message: "Upgrade" } }, org: "team-org", kind: "plan-required", message: "Upgrade" },
    { why: "short form top-level code", status: 400, body: { error: "Nope", code: "PLAN_REQUIRED" }, org: "team-org", kind: "plan-required", message: "Nope" },
    { why: "500 with message", status: 500, body: { error: "boom" }, org: "free-org", kind: "error", message: "boom" },
  ])("$why", ({ status, body, org, kind, message }) => {
    expect(classifyLoadError(status, body, "usage stats", org, orgs)).toEqual({ kind, message });
  });

  it("a load without a reply is an error naming what failed", () => {
    expect(networkLoadError("agents", new TypeError("Failed to fetch"))).toEqual({ kind: "error", message: "Couldn't load agents: Failed to fetch" });
  });
});
