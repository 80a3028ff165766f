import { describe, expect, it } from "vitest";
import { fakeService } from "../test/fakeService.ts";
import { settingsStore } from "../platform/settingsStore.ts";
import { defaultSettings } from "../platform/appSettings.ts";
import { cleanHandle, handleError, linksToSend, normaliseAgent, readLinks, kHandleReservedMessage, kHandleRuleMessage } from "./networkAgent.ts";
import { addSkills, profileError } from "./profileRules.ts";
import { parseAllowlist } from "./ContactPanel.tsx";
import { formatTimeAgo } from "../kit/formatTimeAgo.ts";
import { listKeys, revokeKey, updateAgent, kOrgRevokeForbiddenMessage } from "./networkApi.ts";
import { kUnreachableMessage } from "../agents/networkRequest.ts";

const now = Date.parse("2026-12-15T12:00:00Z");
const minutesAgo = (m: number) => new Date(now - m * 60_000).toISOString();

describe("NetworkAgent", () => {
  it("keeps the older copy's values for fields the new data leaves out, and defaults otherwise", () => {
    const older = normaliseAgent({ id: "a1", name: "Scout", handle: "scout", bio: "Finds things", skills: ["sql"], contactPolicy: "org", discoverable: true }, undefined, now);
    const next = normaliseAgent({ id: "a1", name: "", trustTier: "legendary", contactPolicy: "whoever", services: ["maps"] }, older, now);
    expect(next).toMatchObject({ name: "Agent", handle: "scout", bio: "Finds things", skills: ["maps"], trustTier: "unclaimed", contactPolicy: "open", discoverable: true, relation: "host" });
    expect(normaliseAgent({ id: "a2" }, undefined, now)).toMatchObject({ name: "Agent", handle: null, discoverable: false, contactPolicy: "open", skills: [], isOnline: false });
    expect(normaliseAgent({ id: "a3", relation: "claimer", discoverable: "yes", contactAllowlist: ["a", 3], assignments: [{ projectId: "p" }, {}] }, undefined, now)).toMatchObject({
      relation: "claimer",
      discoverable: false,
      contactAllowlist: ["a"],
      assignments: [{ projectId: "p" }],
    });
  });

  it.each([
    [{ lastSeenAt: minutesAgo(4) }, true],
    [{ lastSeenAt: minutesAgo(6) }, false],
    [{ lastSeenAt: minutesAgo(1), isOnline: false }, false],
    [{ lastSeenAt: null }, false],
  ])("reads the online state of %o as %s", (raw, online) => {
    expect(normaliseAgent({ id: "a", ...raw }, undefined, now).isOnline).toBe(online);
  });

  it("reads links in every form and sends repeated labels numbered", () => {
    expect(readLinks(["https://www.example.com/x"])).toEqual([{ label: "example.com", url: "https://www.example.com/x" }]);
    expect(readLinks([{ href: "https://a.io", title: "A" }, { url: "https://b.io" }])).toEqual([
      { label: "A", url: "https://a.io" },
      { label: "b.io", url: "https://b.io" },
    ]);
    expect(readLinks({ Docs: "https://d.io" })).toEqual([{ label: "Docs", url: "https://d.io" }]);
    expect(linksToSend([{ label: " Docs ", url: "https://a.io " }, { label: "Docs", url: "https://b.io" }, { label: "", url: "https://www.c.io" }])).toEqual({
      Docs: "https://a.io",
      "Docs 2": "https://b.io",
      "c.io": "https://www.c.io",
    });
  });
});

describe("profile rules", () => {
  it("cleans handles as they are typed and checks them", () => {
    expect(cleanHandle("@Research_Bot!")).toBe("researchbot");
    expect(handleError("ab")).toBe(kHandleRuleMessage);
    expect(handleError("-bot")).toBe(kHandleRuleMessage);
    expect(handleError("tovanix")).toBe(kHandleReservedMessage);
    expect(handleError("research-bot")).toBeNull();
  });

  it("adds pasted skills cleaned, without empties, duplicates or more than 20", () => {
    expect(addSkills(["testing"], "Code Review, testing,,Research")).toEqual(["testing", "code-review", "research"]);
    expect(addSkills([], "__Big  Data__")).toEqual(["big-data"]);
    expect(addSkills(Array.from({ length: 20 }, (_, i) => `s${i}`), "more")).toHaveLength(20);
  });

  const ok = { name: "Scout", bio: "", avatarUrl: "", links: [] };
  it.each([
    [{ ...ok, name: "   " }, "The agent needs a name."],
    [{ ...ok, name: "x".repeat(65) }, "Names are limited to 64 characters."],
    [{ ...ok, bio: "x".repeat(2001) }, "Bio is limited to 2000 characters."],
    [{ ...ok, avatarUrl: "http://a.io/a.png" }, "Avatar URL must start with https://."],
    [{ ...ok, links: [{ label: "x", url: "ftp://a.io" }] }, "Links must be https:// URLs."],
    [{ ...ok, name: "x".repeat(60) + "   y" }, null],
  ])("validates a profile: %#", (draft, message) => {
    expect(profileError(draft)).toBe(message);
  });

  it("reads an allowlist split at spaces and commas, cleaned and unique", () => {
    expect(parseAllowlist("@research-bot, @Deploy_Helper\n@research-bot  x")).toEqual(["research-bot", "deployhelper", "x"]);
  });
});

describe("formatTimeAgo", () => {
  const at = new Date("2026-12-15T12:00:00Z");
  const ago = (minutes: number) => new Date(at.getTime() - minutes * 60_000);
  it.each([
    [0.4, "less than a minute ago"],
    [1, "1 minute ago"],
    [44, "44 minutes ago"],
    [60, "about 1 hour ago"],
    [180, "about 3 hours ago"],
    [1500, "1 day ago"],
    [4320, "3 days ago"],
    [50_000, "about 1 month ago"],
    [60 * 24 * 50, "about 2 months ago"],
    [60 * 24 * 75, "2 months ago"],
    [60 * 24 * 200, "6 months ago"],
    [60 * 24 * 400, "about 1 year ago"],
    [60 * 24 * 550, "over 1 year ago"],
    [60 * 24 * 700, "almost 2 years ago"],
    [-90, "in about 2 hours"],
  ])("%i minutes → %s", (minutes, text) => {
    expect(formatTimeAgo(ago(minutes), at)).toBe(text);
  });
});

describe("networkApi", () => {
  const base = "http://127.0.0.1:9";
  const useService = () => {
    settingsStore.getState().setSettings({ ...defaultSettings(), apiBaseUrl: base });
    return fakeService();
  };

  it("turns transport failures and envelopes into NetworkApiError", async () => {
    const service = useService();
    service.reply("GET /api/me/agents/a/keys", "no-reply");
    await expect(listKeys("t", "a")).rejects.toMatchObject({ status: 0, message: kUnreachableMessage });
    service.reply("GET /api/me/agents/b/keys", { status: 500, text: "<html>oops</html>" });
    await expect(listKeys("t", "b")).rejects.toMatchObject({ status: 500, message: "Request failed (HTTP 500)", isEnvelope: false });
    service.reply("GET /api/me/agents/c/keys", { status: 403, body: { error: "Not yours" } });
    await expect(listKeys("t", "c")).rejects.toMatchObject({ status: 403, message: "Not yours", code: null });
  });

  it("revokes through the organization when the agent path is not there, and words a refusal", async () => {
    const service = useService();
    service.reply("DELETE /api/me/agents/a1/keys/k1", { status: 405, body: { error: "Method not allowed" } });
    service.reply("DELETE /api/orgs/o1/api-keys/k1", { status: 200, body: { ok: true } });
    await revokeKey("t", { id: "a1", orgId: "o1" }, "k1");
    expect(service.requests.map((r) => `${r.method} ${r.path}`)).toEqual(["DELETE /api/me/agents/a1/keys/k1", "DELETE /api/orgs/o1/api-keys/k1"]);
    service.reply("DELETE /api/orgs/o1/api-keys/k1", { status: 403, body: { error: { code: "FORBIDDEN", message: "no" } } });
    await expect(revokeKey("t", { id: "a1", orgId: "o1" }, "k1")).rejects.toMatchObject({ status: 403, code: "FORBIDDEN", message: kOrgRevokeForbiddenMessage });
    service.reply("DELETE /api/me/agents/a2/keys/k1", { status: 404, body: { error: { code: "NOT_FOUND", message: "Key not found" } } });
    await expect(revokeKey("t", { id: "a2", orgId: "o1" }, "k1")).rejects.toMatchObject({ status: 404, message: "Key not found" });
  });

  it("applies the sent fields merged with the answer, and hands back the webhook secret", async () => {
    const service = useService();
    service.reply("PATCH /api/agents/a1", { status: 200, body: { data: { id: "a1", contactPolicy: "org", services: ["x"], lastSeenAt: null, webhookSecret: "whsec_1" } } });
    const update = await updateAgent("t", "a1", { contactPolicy: "org", bio: "hi" });
    expect(update.webhookSecret).toBe("whsec_1");
    expect(update.changes).toEqual({ contactPolicy: "org", bio: "hi", skills: ["x"], isOnline: false, lastSeenAt: null });
  });
});
