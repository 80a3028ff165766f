import { describe, expect, it } from "vitest";
import { auditActor, auditIcon, auditText, fleetLine, liveEntryMatches, quotaRing, quotaRings, readStats, trendMark, trendOf, type LiveEntry } from "./consoleRules.ts";

describe("trendOf", () => {
  it.each([
    [[2, 2, 3, 5], "up", 100, "▲ 100%"],
    [[0, 0, 1, 1], "up", 100, "▲ 100%"],
    [[0, 0, 0, 0], "flat", 0, null],
    [[5], "flat", 0, null],
    [[], "flat", 0, null],
    [[4, 4, 2, 2], "down", 50, "▼ 50%"],
    [[3, 3, 3, 3], "flat", 0, null],
    // An odd count: the later half holds the middle day.
    [[1, 1, 2], "up", 200, "▲ 200%"],
    [[10, 0, 0, 0, 1], "down", 90, "▼ 90%"],
  ])("%j is %s %i%%", (series, direction, pct, mark) => {
    const t = trendOf(series);
    expect(t).toEqual({ direction, pct });
    expect(trendMark(t)).toBe(mark);
  });
});

describe("quota rings", () => {
  it.each([
    // label, current, max, unit, fraction, colour, max text
    ["Projects", 3, 10, undefined, 0.3, "#22c55e", "/10"],
    ["Projects", 8, 10, undefined, 0.8, "#f97316", "/10"],
    ["Projects", 7, 10, undefined, 0.7, "#22c55e", "/10"],
    ["Members", 10, 10, undefined, 1, "#ef4444", "/10"],
    ["Agents", 30, 25, undefined, 1, "#ef4444", "/25"],
    ["Msgs/24h", 5000, 100000, undefined, 0, "#22c55e", "/∞"],
    ["Msgs/24h", 5, 10000, undefined, 0, "#22c55e", "/∞"],
    ["Msgs/24h", 5, 9999, undefined, 5 / 9999, "#22c55e", "/9999"],
    ["Agents", 4, 0, undefined, 0, "#22c55e", "/0"],
    ["Storage", 20000, 10000, "MB", 1, "#ef4444", "/10000 MB"],
  ])("%s %i of %i", (label, current, max, unit, fraction, color, maxText) => {
    expect(quotaRing(label, current, max, unit)).toEqual({ label, current, fraction, color, maxText });
  });

  it("reads storage in MiB, rounded, against the plan's limits", () => {
    const mib = 1024 * 1024;
    const stats = readStats({ quotaUsage: { projects: 2, members: 1, messagesLast24h: 9 }, storageUsedBytes: 300 * mib + 1000 })!;
    const rings = quotaRings(stats, { maxProjects: 1_000_000, maxMembers: 5, maxAgents: 25, maxMessagesPerDay: 100000, maxStorageBytes: 250 * mib }, 3);
    expect(rings.map((r) => [r.label, r.current, r.maxText, r.fraction])).toEqual([
      ["Projects", 2, "/∞", 0],
      ["Members", 1, "/5", 0.2],
      ["Agents", 3, "/25", 0.12],
      ["Msgs/24h", 9, "/∞", 0],
      ["Storage", 300, "/250 MB", 1],
    ]);
    expect(rings[4]!.color).toBe("#ef4444");
  });
});

describe("audit lines", () => {
  it.each([
    [{ action: "api_key.create", details: { name: "CI" } }, "Api_key create - CI", "🔑"],
    [{ action: "task.create", details: { title: "Ship", projectName: "Web" } }, "Task create - Ship", "📋"],
    [{ action: "message.send", details: { projectName: "Web" }, resourceType: "message" }, "Message send - Web", "💬"],
    [{ action: "project.created", details: {}, resourceType: "project" }, "Project created - project", "●"],
    [{ action: "org.created", details: { name: "" } }, "Org created", "●"],
    [{ action: "attachment.upload", details: { name: "a.png" } }, "Attachment upload - a.png", "📎"],
  ])("%j", (entry, text, icon) => {
    expect(auditText({ id: "1", createdAt: "", ...entry })).toBe(text);
    expect(auditIcon(entry.action)).toBe(icon);
  });

  it.each([
    ["system", "System"],
    ["apiKey", "API Key"],
    ["user", "User"],
    [undefined, "User"],
  ])("actor %s reads %s", (actor, label) => expect(auditActor(actor)).toBe(label));
});

describe("the fleet's live entries", () => {
  const agent = { id: "a1", name: "Helper" };
  it.each<[string, LiveEntry, boolean]>([
    ["its id", { data: { isAgent: true, agentId: "a1" } }, true],
    ["not an agent", { data: { isAgent: false, agentId: "a1" } }, false],
    ["an id in the list", { data: { isAgent: true, agentId: "other", agents: [{ agentId: "a1" }] } }, true],
    ["a name in the list, without an id, any case", { data: { isAgent: true, agentId: "other", agents: [{ agentName: "HELPER" }] } }, true],
    ["a name in the list beside another id", { data: { isAgent: true, agents: [{ agentId: "a2", agentName: "Helper" }] } }, false],
    ["the entry's name, without an id or list", { data: { isAgent: true, agentName: "helper" } }, true],
    ["the entry's name beside another id", { data: { isAgent: true, agentId: "a2", agentName: "Helper" } }, false],
    ["the entry's name beside a list", { data: { isAgent: true, agentName: "Helper", agents: [] } }, false],
    ["no data", {}, false],
  ])("%s", (_, entry, matches) => expect(liveEntryMatches(agent, entry)).toBe(matches));

  it("lists each project once, else counts assignments", () => {
    const live: LiveEntry[] = [
      { projectName: "Web", data: { isAgent: true, agentId: "a1" } },
      { projectName: "Web", data: { isAgent: true, agents: [{ agentId: "a1" }] } },
      { projectName: "Api", data: { isAgent: true, agentName: "helper" } },
    ];
    const fleet = { ...agent, status: "active", isOnline: true, assignments: [{}, {}] };
    expect(fleetLine(fleet, live)).toBe("Live in Web, Api");
    expect(fleetLine(fleet, [])).toBe("2 project(s) assigned");
    expect(fleetLine({ ...fleet, assignments: [] }, [])).toBe("No projects");
  });
});

describe("readStats", () => {
  it("defaults every field to 0 or empty", () => {
    expect(readStats({ byDay: [{ date: "2026-03-01" }], byProject: [{}] })).toMatchObject({
      totalPrompts: 0,
      errorRate: 0,
      byDay: [{ date: "2026-03-01", prompts: 0, responses: 0, errors: 0 }],
      byProject: [{ projectId: "", projectName: null, prompts: 0 }],
      quotaUsage: { projects: 0, members: 0, messagesLast24h: 0 },
    });
    expect(readStats(null)).toBeNull();
  });
});
