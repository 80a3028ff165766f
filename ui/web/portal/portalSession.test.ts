import { describe, expect, it } from "vitest";
import { reusableSession } from "./portalSession.ts";

const now = Date.parse("2026-05-01T12:00:00Z");
const at = (ms: number) => new Date(now + ms).toISOString();
const session = (expiresAt: string, portalToken = "txp_1") => ({ portalToken, expiresAt, project: { name: "P", description: null } });

describe("reusing a stored portal session", () => {
  it.each([
    ["an hour left", session(at(3_600_000)), true],
    ["61 seconds left", session(at(61_000)), true],
    ["exactly 60 seconds left", session(at(60_000)), false],
    ["30 seconds left", session(at(30_000)), false],
    ["expired", session(at(-1_000)), false],
    ["an expiry that does not parse", session("soon"), false],
    ["no portal token", session(at(3_600_000), ""), false],
    ["nothing stored", null, false],
    ["not a record", "txp_1", false],
  ])("%s", (_what, stored, reused) => {
    expect(reusableSession(stored, now) !== null).toBe(reused);
  });
});
