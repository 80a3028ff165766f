import { describe, expect, it } from "vitest";
import { formatRelativeShort } from "./formatRelativeShort.ts";
import { agentSetupText, shellWord, snippet } from "./keySnippets.ts";

const now = Date.parse("2026-12-16T12:00:00Z");
const ago = (ms: number) => new Date(now - ms).toISOString();
const minute = 60_000;

describe("formatRelativeShort", () => {
  it.each([
    [null, "Never"],
    [undefined, "Never"],
    ["", "Never"],
    ["not a date", "Never"],
    [ago(0), "Just now"],
    [ago(59_999), "Just now"],
    [ago(minute), "1m ago"],
    [ago(59 * minute + 59_000), "59m ago"],
    [ago(60 * minute), "1h ago"],
    [ago(90 * minute), "1h ago"],
    [ago(23 * 60 * minute + 59 * minute), "23h ago"],
    [ago(24 * 60 * minute), "1d ago"],
    [ago(400 * 24 * 60 * minute), "400d ago"],
    [now - 5 * minute, "5m ago"],
  ])("%j reads %j", (time, text) => expect(formatRelativeShort(time, now)).toBe(text));
});

describe("API key snippets", () => {
  const base = "http://127.0.0.1:8787";
  const key = "txk_abc-DEF_123";

  it("fills in the chosen project, or the placeholders when none is chosen", () => {
    for (const tab of ["curl", "python", "node"] as const) {
      expect(snippet(tab, { base, key, projectId: "p-1" })).toContain(`${base}/api/projects/p-1/messages`);
      expect(snippet(tab, { base, key, projectId: null })).toContain("/api/projects/{PROJECT_ID}/messages");
      expect(snippet(tab, { base, key, projectId: null })).toContain("Hello from my agent");
    }
    const text = agentSetupText({ base, key, projectId: null }, undefined);
    expect(text).toContain('posting to the "{PROJECT_NAME}" project channel.');
    expect(text).toContain("{PROJECT_ID}");
    expect(agentSetupText({ base, key, projectId: "p-1" }, "")).toContain('posting to the "project" project channel.');
  });

  it("writes the cURL command a shell runs as shown", () => {
    expect(snippet("curl", { base, key, projectId: "p-1" })).toBe(
      [
        `curl -X POST ${base}/api/projects/p-1/messages \\`,
        `  -H 'X-API-Key: ${key}' \\`,
        `  -H "Content-Type: application/json" \\`,
        `  -d '{"text":"Hello from my agent"}'`,
      ].join("\n"),
    );
  });

  it.each([
    ["plain", "plain"],
    ["http://h:1/a/b", "http://h:1/a/b"],
    ["two words", "'two words'"],
    ["it's", `'it'\\''s'`],
    ["$(rm -rf ~)", "'$(rm -rf ~)'"],
    ["a;b", "'a;b'"],
  ])("quotes %j for the shell as %s", (word, quoted) => expect(shellWord(word)).toBe(quoted));

  it("keeps the agent setup text's lines in order", () => {
    const lines = agentSetupText({ base, key: "txk_abc...", projectId: "p-1" }, "Shop").split("\n");
    expect(lines.slice(0, 9)).toEqual([
      "## Tovanix Integration",
      "",
      'Report progress to the team by posting to the "Shop" project channel.',
      "",
      `Endpoint: POST ${base}/api/projects/p-1/messages`,
      "",
      "Headers:",
      "  X-API-Key: txk_abc...",
      "  Content-Type: application/json",
    ]);
    expect(lines.at(-2)).toBe("Use this after completing tasks, encountering errors, or when you need team input.");
    expect(lines.at(-1)).toBe("Post concise status updates — the team sees them in real time.");
    expect(lines.filter((l) => l.startsWith("curl") || l.startsWith("  -")).length).toBe(4);
    expect(lines.join("\n")).toContain(`'{"text":"Task completed successfully","senderName":"Agent"}'`);
  });
});
