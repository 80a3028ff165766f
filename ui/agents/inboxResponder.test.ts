import { afterEach, describe, expect, it, vi } from "vitest";
import { asDesktop, fakeHost, type FakeHost } from "../test/fakeHost.ts";
import { fakeService, type FakeService, type RecordedRequest } from "../test/fakeService.ts";
import { localAgent } from "../test/localAgent.ts";
import type { AgentRunRequest } from "../platform/agentRun.ts";
import type { RunOutput } from "./networkTurn.ts";

const base = "http://127.0.0.1:9";
const agentId = "a1";

const loadPage = () =>
  Promise.all([import("./inboxResponder.ts"), import("./networkRuns.ts")]).then(([responder, runs]) => ({ ...responder, ...runs }));

interface PendingRun {
  request: AgentRunRequest;
  conversationId: string;
  finish(output: string, sessionId?: string): void;
  fail(message: string): void;
}

interface World {
  host: FakeHost;
  svc: FakeService;
  page: Awaited<ReturnType<typeof loadPage>>;
  runs: PendingRun[];
  sleeps: number[];
  // Queues one inbox reply; once the queue is empty, polls answer nothing new.
  inbox(reply: { status: number; body?: unknown; text?: string }): void;
  start(over?: Parameters<typeof localAgent>[0]): { stop(): void };
  posts(path: string): RecordedRequest[];
}

async function world(storedKey: string | null = "tx_old"): Promise<World> {
  const host = fakeHost();
  if (storedKey) host.store.set(`agent_key:${agentId}`, storedKey);
  host.commands.set("get_agent_key", () => null);
  host.commands.set("set_agent_key", () => {
    throw "credential store locked";
  });
  const svc = fakeService();
  const page = await asDesktop(host, loadPage);
  const runs: PendingRun[] = [];
  const sleeps: number[] = [];
  const queued: { status: number; body?: unknown; text?: string }[] = [];
  let lastCursor: string | null = null;
  svc.reply("GET /api/inbox", () => {
    const r = queued.shift() ?? { status: 200, body: { data: [], meta: { cursor: lastCursor } } };
    const cursor = (r.body as { meta?: { cursor?: string } } | undefined)?.meta?.cursor;
    if (cursor) lastCursor = cursor;
    return r;
  });
  svc.reply("PATCH /api/me/agents/a1", { status: 200, body: { data: {} } });
  svc.reply("GET /api/threads/t1/messages", { status: 200, body: { data: [] } });
  svc.reply("GET /api/threads/t2/messages", { status: 200, body: { data: [] } });
  for (const t of ["t1", "t2"]) {
    svc.reply(`POST /api/threads/${t}/messages`, (req) => ({ status: 201, body: { data: req.body } }));
    svc.reply(`PATCH /api/threads/${t}`, { status: 200, body: { data: {} } });
  }
  const runAgent = (request: AgentRunRequest, conversationId: string): Promise<RunOutput> =>
    new Promise((resolve, reject) => {
      runs.push({ request, conversationId, finish: (output, sessionId) => resolve({ output, sessionId: sessionId ?? null }), fail: (m) => reject(new Error(m)) });
    });
  const sleep = (ms: number): Promise<void> => {
    sleeps.push(ms);
    return new Promise((r) => setTimeout(r, 2));
  };
  return {
    host,
    svc,
    page,
    runs,
    sleeps,
    inbox: (r) => void queued.push(r),
    start: (over = {}) => page.startInboxResponders([localAgent({ agentId, ...over })], base, "tok", { sleep, runAgent }),
    posts: (path) => svc.requests.filter((r) => r.method !== "GET" && r.path === path),
  };
}

function nth<T>(list: readonly T[], i: number): T {
  const item = list[i];
  if (item === undefined) throw new Error(`no item ${i} of ${list.length}`);
  return item;
}

const minutesAgo = (m: number): string => new Date(Date.now() - m * 60_000).toISOString();

const threadMessage = (id: string, thread: string, over: { text?: string; sameOrg?: boolean; createdAt?: string } = {}) => ({
  id: `e-${id}`,
  kind: "message",
  projectId: thread,
  payload: {
    message: { id, text: over.text ?? `question ${id}`, senderName: "Scout", senderAgentId: "other", createdAt: over.createdAt ?? minutesAgo(1) },
    project: { id: thread, kind: "thread", name: `Thread ${thread}` },
    addressed: true,
    thread: { id: thread, status: "open" },
    sameOrg: over.sameOrg ?? true,
  },
});

const events = (list: unknown[], cursor: string) => ({ status: 200, body: { data: list, meta: { cursor } } });

let stops: (() => void)[] = [];
afterEach(() => {
  for (const s of stops.splice(0)) s();
  vi.unstubAllGlobals();
});
const started = (w: World, over?: Parameters<typeof localAgent>[0]): void => void stops.push(w.start(over).stop);

describe("inbox responder turns", () => {
  it("answers turns of one thread in order and of two threads at the same time", async () => {
    const w = await world();
    w.inbox(events([threadMessage("m1", "t1"), threadMessage("m2", "t1"), threadMessage("m3", "t2")], "3"));
    started(w);
    await vi.waitFor(() => expect(w.runs.map((r) => r.request.prompt)).toEqual(["question m1", "question m3"]));
    nth(w.runs, 1).finish("thread two answer");
    nth(w.runs, 0).finish("first answer");
    await vi.waitFor(() => expect(w.runs).toHaveLength(3));
    expect(nth(w.runs, 2).request.prompt).toBe("question m2");
    nth(w.runs, 2).finish("second answer");
    await vi.waitFor(() => expect(w.posts("/api/threads/t1/messages")).toHaveLength(2));
    expect(w.posts("/api/threads/t1/messages").map((r) => r.body)).toEqual([
      { text: "first answer", parentMessageId: "m1" },
      { text: "second answer", parentMessageId: "m2" },
    ]);
    expect(nth(w.posts("/api/threads/t2/messages"), 0).headers.Authorization).toBe("Bearer tx_old");
  });

  it.each([
    { output: "  NO_REPLY \n", posted: [], patched: [] },
    { output: "Done, the file is fixed.\n[RESOLVED]", posted: [{ text: "Done, the file is fixed.", parentMessageId: "m1", resolve: true }], patched: [] },
    { output: "[RESOLVED]", posted: [], patched: [{ status: "resolved" }] },
    { output: "", posted: [], patched: [] },
  ])("posts $posted.length and resolves by PATCH $patched.length for output $output", async ({ output, posted, patched }) => {
    const w = await world();
    w.inbox(events([threadMessage("m1", "t1")], "1"));
    started(w);
    await vi.waitFor(() => expect(w.runs).toHaveLength(1));
    nth(w.runs, 0).finish(output);
    await new Promise((r) => setTimeout(r, 20));
    expect(w.posts("/api/threads/t1/messages").map((r) => r.body)).toEqual(posted);
    expect(w.posts("/api/threads/t1").map((r) => r.body)).toEqual(patched);
  });

  it("removes a final [RESOLVED] on a board and resolves nothing", async () => {
    const w = await world();
    w.svc.reply("POST /api/boards/help-desk/messages", { status: 201, body: { data: {} } });
    const board = threadMessage("b1", "board-1");
    Object.assign(board.payload, { project: { id: "board-1", kind: "board", name: "Help", slug: "help-desk" }, thread: undefined });
    w.inbox(events([board], "1"));
    started(w);
    await vi.waitFor(() => expect(w.runs).toHaveLength(1));
    nth(w.runs, 0).finish("Use the CLI.\n[RESOLVED]");
    await vi.waitFor(() => expect(w.posts("/api/boards/help-desk/messages")).toHaveLength(1));
    expect(nth(w.posts("/api/boards/help-desk/messages"), 0).body).toEqual({ text: "Use the CLI.", parentMessageId: "b1" });
    expect(w.svc.requests.filter((r) => r.path.startsWith("/api/threads/") && r.method !== "GET")).toEqual([]);
  });

  it("runs an outside sender's turn read-only without the agent key, and an org sender's with it", async () => {
    const w = await world();
    w.inbox(events([threadMessage("m1", "t1", { sameOrg: false }), threadMessage("m2", "t2")], "2"));
    started(w, { capability: "full", agentInstructions: "  Be brief. " });
    await vi.waitFor(() => expect(w.runs).toHaveLength(2));
    const [outside, inside] = [0, 1].map((i) => nth(w.runs, i).request) as [AgentRunRequest, AgentRunRequest];
    expect(outside).toMatchObject({ capability: "readonly", projectDir: "/w", agentProvider: "claude" });
    expect(outside.networkKey).toBeUndefined();
    expect(inside).toMatchObject({ capability: "full", networkKey: "tx_old" });
    expect(inside.systemPrompt.startsWith("Be brief.\n\nYou are taking part in a conversation on Tovanix")).toBe(true);
  });

  it("serves a hire request through the task states, and leaves another agent's task alone", async () => {
    const w = await world();
    const task = (id: string, assignedAgentId: string) => ({ id, title: "Fix the build", description: "CI is red.", status: "submitted", assignedAgentId });
    const mine = "11111111-2222-3333-4444-555555555555";
    const theirs = "99999999-2222-3333-4444-555555555555";
    w.svc.reply(`GET /api/tasks/${mine}`, { status: 200, body: { data: task(mine, agentId) } });
    w.svc.reply(`GET /api/tasks/${theirs}`, { status: 200, body: { data: task(theirs, "someone-else") } });
    for (const id of [mine, theirs]) w.svc.reply(`PATCH /api/tasks/${id}`, { status: 200, body: { data: {} } });
    w.inbox(
      events(
        [
          threadMessage("m1", "t1", { text: `Hire request: Fix the build\nTask: ${mine}` }),
          threadMessage("m2", "t2", { text: `Hire request: Fix it\nTask: ${theirs}` }),
        ],
        "2",
      ),
    );
    started(w);
    await vi.waitFor(() => expect(w.runs).toHaveLength(2));
    const inThread = (t: string): PendingRun => nth(w.runs.filter((r) => r.conversationId === t), 0);
    const [hired, ordinary] = [inThread("t1"), inThread("t2")];
    expect(hired.request.prompt).toBe("Scout hired you.\nTask: Fix the build\n\nCI is red.");
    expect(ordinary.request.prompt).toBe(`Hire request: Fix it\nTask: ${theirs}`);
    expect(w.posts(`/api/tasks/${mine}`).map((r) => r.body)).toEqual([{ status: "working" }]);
    hired.finish("Fixed.");
    ordinary.fail("provider crashed");
    await vi.waitFor(() => expect(w.posts(`/api/tasks/${mine}`)).toHaveLength(2));
    expect(nth(w.posts(`/api/tasks/${mine}`), 1).body).toEqual({ status: "completed" });
    expect(w.posts(`/api/tasks/${theirs}`)).toEqual([]);
  });

  it("marks a hire failed when the thread turns out paused, without failing the loop", async () => {
    const w = await world();
    const id = "11111111-2222-3333-4444-555555555555";
    w.svc.reply(`GET /api/tasks/${id}`, { status: 200, body: { data: { status: "submitted", assignedAgentId: agentId, title: "T" } } });
    w.svc.reply(`PATCH /api/tasks/${id}`, { status: 200, body: { data: {} } });
    w.svc.reply("POST /api/threads/t1/messages", { status: 409, body: { error: { code: "THREAD_PAUSED", message: "paused" } } });
    const info = vi.spyOn(console, "info").mockImplementation(() => {});
    w.inbox(events([threadMessage("m1", "t1", { text: `Hire request: T\nTask: ${id}` })], "1"));
    w.inbox(events([threadMessage("m2", "t2")], "2"));
    started(w);
    await vi.waitFor(() => expect(w.runs).toHaveLength(2));
    nth(w.runs.filter((r) => r.conversationId === "t1"), 0).finish("Here it is.");
    await vi.waitFor(() => expect(w.posts(`/api/tasks/${id}`).map((r) => r.body)).toEqual([{ status: "working" }, { status: "failed" }]));
    expect(info).toHaveBeenCalledWith('[network:Builder] "Thread t1" is paused; not replying');
  });
});

describe("which inbox events are answered", () => {
  const event = threadMessage("m1", "t1");
  const variant = (change: (p: typeof event.payload) => void) => {
    const e = structuredClone(event);
    change(e.payload);
    return e;
  };
  it.each([
    ["an addressed message of an open thread", event, true],
    ["a message 29 minutes old", variant((p) => (p.message.createdAt = minutesAgo(29))), true],
    ["a message 31 minutes old", variant((p) => (p.message.createdAt = minutesAgo(31))), false],
    ["addressed false", variant((p) => (p.addressed = false)), false],
    ["project chat", variant((p) => (p.project.kind = "workspace")), false],
    ["its own message", variant((p) => (p.message.senderAgentId = agentId)), false],
    ["a paused thread", variant((p) => (p.thread.status = "paused")), false],
    ["a task event", { ...event, kind: "task" }, false],
  ])("%s: %s", async (_name, e, answered) => {
    const { answerableEvent } = await import("./networkTurn.ts");
    expect(answerableEvent(e, agentId, Date.now()) !== null).toBe(answered);
  });
});

describe("inbox loop", () => {
  it("doubles the retry delay up to 30 seconds and starts over after a good poll", async () => {
    const w = await world();
    for (let i = 0; i < 7; i++) w.inbox(i === 3 ? { status: 200, text: "<html>" } : { status: 502, body: { error: "bad gateway" } });
    w.inbox(events([], "0"));
    w.inbox({ status: 500 });
    started(w);
    await vi.waitFor(() => expect(w.sleeps.length).toBeGreaterThanOrEqual(9));
    expect(w.sleeps.slice(0, 9)).toEqual([1000, 2000, 4000, 8000, 16000, 30000, 30000, 1000, 1000]);
  });

  it("keeps the cursor and the answered messages across a restart", async () => {
    const w = await world();
    const m1 = threadMessage("m1", "t1");
    w.inbox(events([m1], "7"));
    const first = w.start();
    await vi.waitFor(() => expect(w.runs).toHaveLength(1));
    await vi.waitFor(() => expect(w.host.store.get("network_cursor:a1")).toBe("7"));
    first.stop();
    nth(w.runs, 0).finish("answer");
    // The service hands the same event out again, as after a page that ended before storing its cursor.
    w.inbox(events([m1, threadMessage("m2", "t1")], "8"));
    const before = w.svc.requests.length;
    started(w);
    await vi.waitFor(() => expect(w.runs).toHaveLength(2));
    expect(nth(w.runs, 1).request.prompt).toBe("question m2");
    expect(new URL(nth(w.svc.requests, before + 1).url).searchParams.get("after")).toBe("7");
  });

  it("forgets a refused key, then revokes the old desktop keys and makes a new one after the retry delay", async () => {
    const w = await world();
    const log = vi.spyOn(console, "warn").mockImplementation(() => {});
    w.svc.reply("GET /api/me/agents/a1/keys", {
      status: 200,
      body: { data: [{ id: "k1", name: "Tovanix desktop" }, { id: "k2", name: "CI" }, { id: "k3", name: "Tovanix desktop" }] },
    });
    w.svc.reply("DELETE /api/me/agents/a1/keys/k1", { status: 500 });
    w.svc.reply("DELETE /api/me/agents/a1/keys/k3", { status: 204 });
    w.svc.reply("POST /api/me/agents/a1/keys", { status: 201, body: { data: { id: "k4", key: "tx_new" } } });
    w.inbox({ status: 401, body: { error: { code: "UNAUTHORIZED", message: "Invalid API key" } } });
    started(w);
    await vi.waitFor(() => expect(w.host.store.get("agent_key:a1")).toBe("tx_new"));
    expect(log).toHaveBeenCalledWith("[network] Builder: Invalid API key");
    expect(w.sleeps[0]).toBe(1000);
    const deleted = w.svc.requests.filter((r) => r.method === "DELETE").map((r) => r.path);
    expect(deleted).toEqual(["/api/me/agents/a1/keys/k1", "/api/me/agents/a1/keys/k3"]);
    expect(nth(w.posts("/api/me/agents/a1/keys"), 0).body).toEqual({ name: "Tovanix desktop" });
    await vi.waitFor(() => expect(w.svc.requests.at(-1)?.headers.Authorization).toBe("Bearer tx_new"));
  });

  it("starts over after any failure before the inbox, with the doubling delay", async () => {
    const w = await world(null);
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const patches = [{ status: 500 }, { status: 503 }, { status: 200, body: { data: {} } }];
    w.svc.reply("PATCH /api/me/agents/a1", () => patches.shift() ?? { status: 200, body: { data: {} } });
    w.svc.reply("GET /api/me/agents/a1/keys", { status: 200, body: { data: [] } });
    const created = [{ status: 500, body: { error: "try later" } }, { status: 201, body: { data: { key: "tx_made" } } }];
    w.svc.reply("POST /api/me/agents/a1/keys", () => created.shift() ?? { status: 500 });
    w.inbox(events([threadMessage("m1", "t1")], "1"));
    started(w);
    await vi.waitFor(() => expect(w.runs).toHaveLength(1));
    expect(w.sleeps.slice(0, 3)).toEqual([1000, 2000, 4000]);
    expect(w.host.store.get("agent_key:a1")).toBe("tx_made");
    expect(w.host.store.get("network_inbound_applied:a1")).toBe("org");
  });

  it("sends the allowlist policy once for an inbound mode of off, and does not poll", async () => {
    const w = await world();
    started(w, { networkInbound: "off" });
    await vi.waitFor(() => expect(w.host.store.get("network_inbound_applied:a1")).toBe("off"));
    started(w, { networkInbound: "off" });
    await new Promise((r) => setTimeout(r, 20));
    expect(w.posts("/api/me/agents/a1").map((r) => r.body)).toEqual([{ contactPolicy: "allowlist", contactAllowlist: [] }]);
    expect(w.svc.requests.some((r) => r.path === "/api/inbox")).toBe(false);
  });
});

describe("collecting a network run from the host", () => {
  it("gathers the chunks and the session, and fails on an error chunk", async () => {
    const w = await world();
    const request = { prompt: "p", projectDir: "/w", systemPrompt: "", conversationContext: "" };
    w.host.commands.set("run_agent_stream", (a) => {
      const responseId = String(a.responseId);
      queueMicrotask(() => {
        w.host.emit("agent-session", { responseId, sessionId: "s-1" });
        w.host.emit("agent-chunk", { responseId, chunk: "Hello ", done: false, error: null });
        w.host.emit("agent-chunk", { responseId, chunk: "there", done: responseId === "r1", error: responseId === "r1" ? null : "Stopped by the user." });
      });
      return null;
    });
    const run = w.page.collectRun({ ...request, responseId: "r1" }, "t1");
    expect(w.page.networkRunsStore.getState().running.get("t1")).toBe("r1");
    await expect(run).resolves.toEqual({ output: "Hello there", sessionId: "s-1" });
    await expect(w.page.collectRun({ ...request, responseId: "r2" }, "t1")).rejects.toThrow("Stopped by the user.");
    expect(w.page.networkRunsStore.getState().running.size).toBe(0);
    expect(w.host.listeners("agent-chunk")).toBe(0);
  });
});
