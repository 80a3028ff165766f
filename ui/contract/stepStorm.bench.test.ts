// Benchmark: how long a reply's text waits for the connection while its agent
// calls tools at a storm's pace. One turn runs through the real pipeline (the
// chunk batches and the step relay of runAgentTurn) on a channel that lets
// 50 messages a second leave the connection, the realtime service's limit,
// and queues the rest. Printed: the wait of each chunk batch from being
// published to leaving the connection (p50, p95, max), with no steps and with
// 40 tool calls a second beside the text.
import { beforeAll, expect, it, vi } from "vitest";
import { hostEventHub } from "../test/hostEventHub.ts";
import { fakeService } from "../test/fakeService.ts";
import type { HostIpc } from "../platform/hostIpc.ts";
import type { PresenceMember } from "../realtime/onlineList.ts";
import type { RealtimeChannel } from "../realtime/realtimeTypes.ts";
import type { LocalAgentRegistration } from "../agents/localAgentsStore.ts";

const events = hostEventHub();
const runs: string[] = [];
const stored = new Map<string, unknown>();

vi.mock("../platform/hostIpc.ts", () => ({
  isDesktop: true,
  hostIpc: (): HostIpc => ({
    invoke: async <T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> => {
      if (cmd === "plugin:store|get") return (stored.get(String(args.key)) ?? null) as T;
      if (cmd === "plugin:store|set") return void stored.set(String(args.key), args.value) as T;
      if (cmd === "run_agent_stream") return void runs.push(String(args.responseId)) as T;
      return null as T;
    },
    listen: events.listen,
  }),
}));

const kPublishesPerSecond = 50;
const kTurnMs = 5000;
const kChunkEveryMs = 10;
const kToolCallsPerSecond = 40;

interface Sent {
  name: string;
  data: unknown;
  waitedMs: number;
}

// A channel whose connection lets a message leave at most every 20 ms, in order.
function rateLimitedChannel(): { channel: RealtimeChannel; sent: Sent[]; idle(): Promise<void> } {
  const sent: Sent[] = [];
  let free = 0;
  let last: Promise<void> = Promise.resolve();
  const channel: RealtimeChannel = {
    name: "tovanix:project:p1",
    presence: {
      enter: async () => {},
      update: async () => {},
      leave: async () => {},
      get: async (): Promise<PresenceMember[]> => [],
      subscribe: () => {},
      unsubscribe: () => {},
    },
    subscribe: () => {},
    subscribeName: () => {},
    unsubscribe: () => {},
    publish: (name, data) => {
      const ready = performance.now();
      const leaves = Math.max(free, ready);
      free = leaves + 1000 / kPublishesPerSecond;
      last = new Promise((resolve) =>
        setTimeout(() => {
          sent.push({ name, data, waitedMs: performance.now() - ready });
          resolve();
        }, leaves - ready),
      );
      return last;
    },
  };
  return { channel, sent, idle: () => last };
}

const agent: LocalAgentRegistration = {
  projectId: "p1",
  name: "Project",
  projectDir: "/work/p1",
  ablyChannelName: "tovanix:project:p1",
  agentName: "Helper",
  agentInstructions: "",
  agentProvider: "claude",
  capability: "standard",
  agentId: "a1",
};

const sleep = (ms: number): Promise<void> => new Promise((resolve) => setTimeout(resolve, ms));

function percentile(sorted: number[], p: number): number {
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))] ?? 0;
}

beforeAll(async () => {
  const { authStore } = await import("../session/authStore.ts");
  const { settingsStore } = await import("../platform/settingsStore.ts");
  const { defaultSettings } = await import("../platform/appSettings.ts");
  const { localAgentsStore } = await import("../agents/localAgentsStore.ts");
  authStore.getState().setAuth("tok", "u1", "ann");
  settingsStore.getState().setSettings({ ...defaultSettings(), apiBaseUrl: "http://127.0.0.1:9", machineName: "studio" });
  localAgentsStore.getState().setProjects([agent]);
});

// One turn of kTurnMs: a piece of text every 10 ms, and the given tool calls
// a second, each ending 10 ms after it began.
async function turn(toolCallsPerSecond: number): Promise<{ chunkWaits: number[]; sent: Sent[] }> {
  const { runAgentTurn } = await import("../agents/runAgentTurn.ts");
  const { channel, sent, idle } = rateLimitedChannel();
  const before = runs.length;
  void runAgentTurn({ channel, projectId: "p1", agent, agentName: "Helper", userId: "u1", prompt: "go", answeredId: crypto.randomUUID(), mode: "auto", attachments: [] });
  for (let waited = 0; runs.length === before; waited += 5) {
    if (waited > 5000) throw new Error("the run did not start");
    await sleep(5);
  }
  const responseId = runs.at(-1)!;
  const start = performance.now();
  let nextCall = 0;
  let calls = 0;
  while (performance.now() - start < kTurnMs) {
    events.emit("agent-chunk", { responseId, chunk: "word ", done: false, error: null });
    if (toolCallsPerSecond > 0 && performance.now() - start >= nextCall) {
      const stepId = `s${calls++}`;
      events.emit("agent-step", { responseId, stepId, kind: "run", label: `Running check ${stepId}`, status: "started" });
      setTimeout(() => events.emit("agent-step", { responseId, stepId, kind: "run", label: `Running check ${stepId}`, status: "succeeded" }), 10);
      nextCall += 1000 / toolCallsPerSecond;
    }
    await sleep(kChunkEveryMs);
  }
  await sleep(20);
  events.emit("agent-chunk", { responseId, chunk: "", done: true, error: null });
  await idle();
  const chunkWaits = sent.filter((s) => s.name === "message" && (s.data as { type?: string }).type === "chunk").map((s) => s.waitedMs);
  return { chunkWaits, sent };
}

it("keeps a reply's text moving through a step storm", { timeout: 60_000 }, async () => {
  const svc = fakeService();
  svc.reply("GET /api/projects/p1/credentials", { status: 402, body: { error: { code: "PLAN_REQUIRED", message: "no" } } });
  svc.reply("POST /api/projects/p1/messages", (req) => ({ status: 201, body: { data: req.body } }));
  const lines: string[] = [];
  for (const [what, rate] of [
    ["no steps", 0],
    [`${kToolCallsPerSecond} tool calls/s`, kToolCallsPerSecond],
  ] as const) {
    const { chunkWaits, sent } = await turn(rate);
    expect(chunkWaits.length).toBeGreaterThan(0);
    const sorted = [...chunkWaits].sort((a, b) => a - b);
    const steps = sent.filter((s) => s.name === "agent-steps");
    const stepCount = steps.reduce((n, s) => n + (s.data as { steps: unknown[] }).steps.length, 0);
    lines.push(
      `${what.padEnd(16)} chunk wait p50 ${percentile(sorted, 50).toFixed(1)} ms, p95 ${percentile(sorted, 95).toFixed(1)} ms, max ${sorted.at(-1)!.toFixed(1)} ms` +
        ` (${chunkWaits.length} chunk batches, ${steps.length} step messages carrying ${stepCount} step changes, ${sent.length} messages in ${kTurnMs / 1000} s)`,
    );
  }
  console.log(`step storm, ${kPublishesPerSecond} messages/s per connection:\n  ${lines.join("\n  ")}`);
});
