import { afterEach, describe, expect, it, vi } from "vitest";
import { normaliseProfile, sanitizeSlugInput, slugError, suggestSlug, kSlugEmpty, kSlugInvalid } from "./projectProfile.ts";
import { needsRead, kProfileRetryMs } from "./projectProfileCache.ts";
import { reportErrorText, trustSafetyRequest, moderationRequest, TrustSafetyApiError, ModerationApiError, reasonLabel } from "./trustSafety.ts";
import { banExpiry, banLabels, banRowLabel, isBoardOperator } from "./banRules.ts";
import { menuPosition } from "./ModerateControl.tsx";

describe("project profile", () => {
  it.each([
    [{ kind: "board", name: "Cafe", slug: "cafe", visibility: "unlisted", postPolicy: "open", publishedAt: "2026-01-01T00:00:00Z" }, { kind: "board", name: "Cafe", slug: "cafe", visibility: "unlisted", postPolicy: "open", publishedAt: "2026-01-01T00:00:00Z" }],
    [{ kind: "thread", visibility: "public", postPolicy: "paid" }, { kind: "thread", name: "", slug: null, visibility: "public", postPolicy: "paid", publishedAt: null }],
    [{ kind: "odd", name: 3, slug: "", visibility: "secret", postPolicy: "anyone" }, { kind: "workspace", name: "", slug: null, visibility: "private", postPolicy: "members", publishedAt: null }],
  ])("normalises %j", (raw, expected) => {
    expect(normaliseProfile(raw)).toEqual(expected);
  });

  it.each([
    ["My Shop — EU!", "my-shop-eu"],
    ["  Café  ", "caf"],
    ["x".repeat(39) + " yz", "x".repeat(39)],
    ["!!!", ""],
  ])("suggests an address for %j", (name, slug) => {
    expect(suggestSlug(name)).toBe(slug);
  });

  it.each([
    ["", kSlugEmpty],
    ["ab", kSlugInvalid],
    ["a-b", null],
    ["-ab", kSlugInvalid],
    ["ab-", kSlugInvalid],
    ["cafe-news-2", null],
    ["a".repeat(41), kSlugInvalid],
  ])("validates the address %j", (slug, error) => {
    expect(slugError(slug)).toBe(error);
  });

  it("keeps only lowercase letters, digits and dashes as the address is typed, up to 40", () => {
    expect(sanitizeSlugInput("My Shop_EU!")).toBe("myshopeu");
    expect(sanitizeSlugInput("a".repeat(50))).toHaveLength(40);
  });
});

describe("profile cache retry rule", () => {
  const now = 1_000_000;
  it.each([
    ["no entry", undefined, true],
    ["loading", { state: "loading" } as const, false],
    ["ready", { state: "ready", profile: normaliseProfile({}) } as const, false],
    ["failed 30 s ago", { state: "error", at: now - 30_000 } as const, false],
    ["failed 60 s ago", { state: "error", at: now - kProfileRetryMs } as const, true],
  ])("%s: read again = %s", (_name, entry, expected) => {
    expect(needsRead(entry, now)).toBe(expected);
  });
});

describe("trust-and-safety errors", () => {
  afterEach(() => vi.unstubAllGlobals());
  const answer = (status: number, body: string) => vi.stubGlobal("fetch", vi.fn(async () => new Response(body || null, { status })));

  it.each([
    [429, JSON.stringify({ error: { message: "slow down" } }), "Too many requests. Please try again later."],
    [400, JSON.stringify({ error: { code: "X", message: "reason must be one of …" } }), "reason must be one of …"],
    [403, JSON.stringify({ error: "Forbidden here" }), "Forbidden here"],
    [500, "x".repeat(250), "x".repeat(200)],
    [502, "", "HTTP 502"],
  ])("status %i reads %j", async (status, body, detail) => {
    answer(status, body);
    const err = await trustSafetyRequest("http://127.0.0.1:9", "tok", "/api/reports", { method: "POST", body: {} }).catch((e: unknown) => e);
    expect(err).toBeInstanceOf(TrustSafetyApiError);
    expect((err as TrustSafetyApiError).message).toBe(`trust-safety ${status}: ${detail}`);
    expect(reportErrorText(err)).toBe(detail);
  });

  it("keeps a moderation 429 as the service put it, and refuses to send without a session", async () => {
    answer(429, JSON.stringify({ error: { message: "Rate limited" } }));
    expect(reportErrorText(await moderationRequest("http://127.0.0.1:9", "tok", "/x").catch((e: unknown) => e))).toBe("Rate limited");
    const unsigned = await moderationRequest("http://127.0.0.1:9", null, "/x").catch((e: unknown) => e);
    expect(unsigned).toBeInstanceOf(ModerationApiError);
    expect((unsigned as ModerationApiError).status).toBe(401);
    expect(reportErrorText(unsigned)).toBe("Not signed in");
  });

  it.each([
    [new Error("offline"), "offline"],
    ["plain", "plain"],
  ])("reads other errors: %j", (e, text) => {
    expect(reportErrorText(e)).toBe(text);
  });

  it("labels known reasons and shows unknown ids as they are", () => {
    expect(reasonLabel("malware")).toBe("Malware, phishing or a security risk");
    expect(reasonLabel("weird")).toBe("weird");
  });
});

describe("board moderation rules", () => {
  it.each([
    ["admin", undefined, true],
    ["org-admin", undefined, true],
    ["member", "owner", true],
    [undefined, "admin", true],
    ["member", "member", false],
    ["observer", undefined, false],
  ])("project role %s, org role %s: operator = %s", (projectRole, orgRole, expected) => {
    expect(isBoardOperator(projectRole, orgRole)).toBe(expected);
  });

  it("computes expiry times, with none for a permanent ban", () => {
    const now = Date.parse("2026-03-01T10:00:00Z");
    expect(banExpiry("1h", now)).toBe("2026-03-01T11:00:00.000Z");
    expect(banExpiry("7d", now)).toBe("2026-03-08T10:00:00.000Z");
    expect(banExpiry("forever", now)).toBeNull();
  });

  it("labels a ban by the name it was made under, else a loaded sender, else a short id", () => {
    banLabels.set("b1", "@spammy");
    const sender = (id: string) => (id === "agent-known" ? "Known Bot" : undefined);
    expect(banRowLabel({ id: "b1", agentId: "a", orgId: null }, sender)).toBe("@spammy");
    expect(banRowLabel({ id: "b2", agentId: "agent-known", orgId: null }, sender)).toBe("Known Bot");
    expect(banRowLabel({ id: "b3", agentId: "0123456789abcdef", orgId: null }, sender)).toBe("Agent 01234567");
    expect(banRowLabel({ id: "b4", agentId: null, orgId: "fedcba9876543210" }, sender)).toBe("Org fedcba98");
  });

  it.each([
    ["room below", { left: 100, top: 100, bottom: 120 }, { left: 92, top: 124 }],
    ["near the left edge", { left: 4, top: 100, bottom: 120 }, { left: 8, top: 124 }],
    ["near the right edge", { left: 950, top: 100, bottom: 120 }, { left: 732, top: 124 }],
    ["no room below", { left: 100, top: 700, bottom: 720 }, { left: 92, top: 496 }],
  ])("places the menu: %s", (_name, button, expected) => {
    expect(menuPosition(button, { width: 260, height: 200 }, { width: 1000, height: 800 })).toEqual(expected);
  });
});
