import { beforeEach, describe, expect, it, vi } from "vitest";
import { fakeService } from "../test/fakeService.ts";
import { settingsStore } from "../platform/settingsStore.ts";
import { defaultSettings } from "../platform/appSettings.ts";
import { authStore } from "../session/authStore.ts";
import type { AgentUsageEvent } from "../platform/hostEvents.ts";
import type { LocalAgentRegistration } from "./localAgentsStore.ts";
import { reportUsage, usageEventFrom, type UsageEvent } from "./usageApi.ts";

const agent: LocalAgentRegistration = {
  projectId: "p1",
  name: "Alpha",
  projectDir: "/w",
  ablyChannelName: "tovanix:project:p1",
  agentName: "Coder",
  agentInstructions: "",
  agentProvider: "codex",
  capability: "standard",
};
const usage = (over: Partial<AgentUsageEvent> = {}): AgentUsageEvent => ({
  responseId: "r1",
  provider: "claude",
  model: "opus",
  inputTokens: 120,
  outputTokens: 45,
  costUsd: 0.01234,
  ...over,
});

describe("usageEventFrom", () => {
  it("builds the event of a turn", () => {
    expect(usageEventFrom(usage(), agent, "Coder", "a1", "studio", "r1")).toStrictEqual({
      provider: "claude",
      model: "opus",
      agentId: "a1",
      agentName: "Coder",
      agentMachine: "studio",
      eventType: "response",
      inputTokens: 120,
      outputTokens: 45,
      costCents: 1,
      responseId: "r1",
    });
  });

  it.each([
    { name: "the event's provider", event: { provider: "gemini" }, agentProvider: "codex", provider: "gemini" },
    { name: "else the agent's", event: { provider: "" }, agentProvider: "codex", provider: "codex" },
    { name: "else claude", event: { provider: "" }, agentProvider: "", provider: "claude" },
  ])("provider: $name", ({ event, agentProvider, provider }) => {
    expect(usageEventFrom(usage(event), { ...agent, agentProvider }, "Coder", "a1", "", "r1").provider).toBe(provider);
  });

  it.each([
    { costUsd: 0.125, cents: 13 },
    { costUsd: 0.004, cents: 0 },
    { costUsd: 0, cents: 0 },
    { costUsd: 2.5, cents: 250 },
  ])("costUsd $costUsd is $cents cents", ({ costUsd, cents }) => {
    expect(usageEventFrom(usage({ costUsd }), agent, "Coder", "a1", "", "r1").costCents).toBe(cents);
  });

  it("leaves out the cost, model, machine and agent id when there are none", () => {
    const event = usageEventFrom(usage({ costUsd: null, model: null }), agent, "Coder", undefined, "", "r1");
    expect(Object.keys(event).sort()).toEqual(["agentName", "eventType", "inputTokens", "outputTokens", "provider", "responseId"]);
  });
});

describe("reportUsage", () => {
  const events = (n: number): UsageEvent[] =>
    Array.from({ length: n }, (_, i) => usageEventFrom(usage(), agent, "Coder", "a1", "", `r${i}`));

  beforeEach(() => {
    settingsStore.getState().setSettings({ ...defaultSettings(), apiBaseUrl: "http://127.0.0.1:9" });
    authStore.getState().setAuth("tok", "u1", "ann");
  });

  it("sends the first 20 events", async () => {
    const svc = fakeService();
    svc.reply("POST /api/projects/p1/usage", { status: 200, body: { ok: true } });
    reportUsage("p1", events(25));
    await vi.waitFor(() => expect(svc.requests).toHaveLength(1));
    const body = svc.requests[0]!.body as { events: UsageEvent[] };
    expect(body.events.map((e) => e.responseId)).toEqual(events(20).map((e) => e.responseId));
    expect(svc.requests[0]!.headers.Authorization).toBe("Bearer tok");
  });

  it("sends nothing for no events", async () => {
    const svc = fakeService();
    reportUsage("p1", []);
    await Promise.resolve();
    expect(svc.requests).toEqual([]);
  });

  it.each([
    { name: "a failed reply logs its status", reply: { status: 500, body: { error: "x" } }, log: ["[usageApi] reportUsage failed: 500"] },
    { name: "no reply logs the error", reply: "no-reply" as const, log: ["[usageApi] reportUsage failed:", "Failed to fetch"] },
  ])("$name", async ({ reply, log }) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    fakeService().reply("POST /api/projects/p1/usage", reply);
    reportUsage("p1", events(1));
    await vi.waitFor(() => expect(warn).toHaveBeenCalledWith(...log));
  });
});
