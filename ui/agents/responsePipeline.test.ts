import { afterEach, describe, expect, it, vi } from "vitest";
import { asDesktop, fakeHost, type FakeHost } from "../test/fakeHost.ts";
import { fakeService, type FakeService } from "../test/fakeService.ts";
import { fakeRealtime, type FakeChannel } from "../test/fakeRealtime.ts";
import type { AgentRunRequest } from "../platform/agentRun.ts";
import type { ChannelMessage, ChatMessage } from "../chat/chatTypes.ts";
import type { LocalAgentRegistration } from "./localAgentsStore.ts";

const base = "http://127.0.0.1:9";
const me = "me-id";

const agent = (agentName: string, agentId?: string): LocalAgentRegistration => ({
  projectId: "p1",
  name: "Project",
  projectDir: "/work/p1",
  ablyChannelName: "tovanix:project:p1",
  agentName,
  agentInstructions: `${agentName} instructions`,
  agentProvider: "claude",
  capability: "standard",
  agentId,
});

const loadPage = () =>
  Promise.all([
    import("./responsePipeline.ts"),
    import("../chat/messagesStore.ts"),
    import("./localAgentsStore.ts"),
    import("./trustStore.ts"),
    import("../session/authStore.ts"),
    import("../platform/settingsStore.ts"),
    import("../platform/appSettings.ts"),
    import("./outdatedCli.ts"),
    import("./localTurns.ts"),
  ]).then(([pipeline, messages, agents, trust, auth, settings, appSettings, outdated, turns]) => ({
    ...pipeline,
    ...messages,
    ...agents,
    ...trust,
    ...auth,
    ...settings,
    ...appSettings,
    ...outdated,
    ...turns,
  }));

type Page = Awaited<ReturnType<typeof loadPage>>;

interface World {
  page: Page;
  host: FakeHost;
  svc: FakeService;
  channel: FakeChannel;
  runs: AgentRunRequest[];
}

// A signed-in desktop page with the given local agents in project p1.
async function world(agents: LocalAgentRegistration[], cache: ChatMessage[] = []): Promise<World> {
  const host = fakeHost();
  const runs: AgentRunRequest[] = [];
  host.commands.set("run_agent_stream", (a) => void runs.push(a as unknown as AgentRunRequest));
  const svc = fakeService();
  svc.reply("GET /api/projects/p1/credentials", { status: 402, body: { error: { code: "PLAN_REQUIRED", message: "no" } } });
  svc.reply("POST /api/projects/p1/messages", (req) => ({ status: 201, body: { data: req.body } }));
  svc.reply("POST /api/projects/p1/usage", { status: 200, body: { ok: true } });
  const page = await asDesktop(host, loadPage);
  page.authStore.getState().setAuth("tok", me, "me");
  page.settingsStore.getState().setSettings({ ...page.defaultSettings(), apiBaseUrl: base, machineName: "studio" });
  page.localAgentsStore.getState().setProjects(agents);
  page.messagesStore.getState().loadMessages({ p1: cache });
  const channel = fakeRealtime().channel("tovanix:project:p1") as FakeChannel;
  return { page, host, svc, channel, runs };
}

const personMessage = (messageId: string, text: string, from = me): ChannelMessage => ({
  type: "message",
  from,
  fromUsername: from === me ? "me" : "other",
  projectId: "p1",
  messageId,
  text,
  createdAt: new Date().toISOString(),
  isAgentMessage: false,
});

// What the dispatcher does with a person's message: list it, then hand it on.
function receive(w: World, payload: ChannelMessage, senderId = payload.from ?? me): void {
  w.page.messagesStore.getState().upsertMessage("p1", {
    id: payload.messageId!,
    conversationId: "p1",
    sender: senderId === me ? "me" : "them",
    senderName: payload.fromUsername ?? "",
    text: payload.text ?? "",
    timestamp: payload.createdAt ?? new Date().toISOString(),
    status: "done",
    agentId: payload.agentId ?? undefined,
    parentMessageId: payload.parentMessageId ?? undefined,
  });
  if (payload.isAgentMessage) w.page.onAgentMessage({ projectId: "p1", channel: w.channel, payload, senderId });
  else w.page.onPersonMessage({ projectId: "p1", channel: w.channel, payload, senderId, mode: payload.executionMode ?? "auto", attachments: payload.attachments ?? [] });
}

const published = (w: World, type: string) => w.channel.published.map((p) => p.data as ChannelMessage).filter((d) => d.type === type);
const stored = (w: World) => w.svc.requests.filter((r) => r.method === "POST" && r.path === "/api/projects/p1/messages").map((r) => r.body as Record<string, unknown>);
const reply = (w: World, id: string) => w.page.messagesStore.getState().messages.p1?.find((m) => m.id === id);
const chunk = (w: World, responseId: string, text: string) => w.host.emit("agent-chunk", { responseId, chunk: text, done: false, error: null });
const end = (w: World, responseId: string, error: string | null = null) => w.host.emit("agent-chunk", { responseId, chunk: "", done: true, error });
const started = (w: World, n = 1) => vi.waitFor(() => expect(w.runs).toHaveLength(n));

afterEach(() => {
  vi.useRealTimers();
});

describe("answering person messages", () => {
  it("gives every mentioned local agent its own turn, reply bubble and typing notice", async () => {
    const w = await world([agent("Alpha", "a1"), agent("Beta", "b1"), agent("Gamma", "c1")]);
    receive(w, personMessage("m1", "@alpha and @Beta please look"));
    await started(w, 2);

    const ids = w.runs.map((r) => r.responseId);
    expect(new Set(ids).size).toBe(2);
    expect(w.runs.map((r) => r.systemPrompt)).toEqual(["Alpha instructions", "Beta instructions"]);
    expect(w.runs[0]).toMatchObject({ prompt: "@alpha and @Beta please look", projectDir: "/work/p1", agentProvider: "claude", capability: "standard", executionMode: "auto", authToken: "tok" });
    expect(w.runs[0]!.conversationContext).toBe("User: @alpha and @Beta please look");
    expect(w.runs[0]!.clientApiKeys).toBeUndefined();
    for (const id of ids) expect(reply(w, id)).toMatchObject({ status: "streaming", text: "", parentMessageId: "m1", sender: "them" });
    expect(published(w, "typing").map((t) => t.responseId)).toEqual(ids);
    expect(published(w, "typing")[0]).toMatchObject({ from: me, fromUsername: "Alpha", agentName: "Alpha", agentId: "a1", text: "" });
  });

  it("answers a mention written in plan mode with the plan instruction first", async () => {
    const w = await world([agent("Alpha", "a1")]);
    receive(w, { ...personMessage("m1", "@Alpha plan it"), executionMode: "plan" });
    await started(w);
    expect(w.runs[0]!.executionMode).toBe("plan");
    expect(w.runs[0]!.systemPrompt).toMatch(/^You are in PLAN MODE\..*numbered steps\.\n\nAlpha instructions$/s);
  });

  it("asks for each message of another account, and 'always allow' runs the message and later ones", async () => {
    const w = await world([agent("Alpha", "a1")]);
    receive(w, personMessage("m1", "@Alpha first", "other-id"), "other-id");
    receive(w, personMessage("m2", "@Alpha second", "other-id"), "other-id");
    const pending = w.page.trustStore.getState().pending;
    expect(pending.map((p) => p.text)).toEqual(["@Alpha first", "@Alpha second"]);
    expect(pending[0]).toMatchObject({ senderId: "other-id", senderName: "A teammate", agentName: "Alpha" });
    expect(w.runs).toHaveLength(0);

    w.page.trustStore.getState().resolvePending(pending[0]!.id);
    pending[0]!.run(true);
    await started(w);
    expect(w.runs[0]!.prompt).toBe("@Alpha first");
    expect(w.page.trustStore.getState().trusted.p1).toEqual(["other-id"]);

    receive(w, personMessage("m3", "@Alpha third", "other-id"), "other-id");
    await started(w, 2);
    expect(w.runs[1]!.prompt).toBe("@Alpha third");
    // The second request still waits for its own answer.
    expect(w.page.trustStore.getState().pending.map((p) => p.text)).toEqual(["@Alpha second"]);
    w.page.trustStore.getState().resolvePending(pending[1]!.id);
    pending[1]!.run(false);
    await started(w, 3);
    expect(w.runs[2]!.prompt).toBe("@Alpha second");
  });

  it("on 'No' runs nothing and answers the asker, as the agent, that the host declined", async () => {
    const w = await world([agent("Alpha", "a1")]);
    receive(w, personMessage("m1", "@Alpha deploy", "other-id"), "other-id");
    const [approval] = w.page.trustStore.getState().pending;
    w.page.trustStore.getState().resolvePending(approval!.id);
    approval!.decline!();
    await vi.waitFor(() => expect(stored(w)).toHaveLength(1));
    expect(stored(w)[0]).toMatchObject({ type: "error", parentMessageId: "m1", agentId: "a1", text: w.page.declinedReply("me", "Alpha") });
    expect(w.runs).toHaveLength(0);
    expect(published(w, "typing")).toHaveLength(0);
  });

  it("never starts a second turn for a replayed mention", async () => {
    const w = await world([agent("Alpha", "a1")]);
    const payload = personMessage("m1", "@Alpha hello");
    receive(w, payload);
    receive(w, payload);
    await started(w);
    const [run] = w.runs;
    chunk(w, run!.responseId, "Hi");
    end(w, run!.responseId);
    await vi.waitFor(() => expect(stored(w)).toHaveLength(1));
    receive(w, payload);
    await Promise.resolve();
    expect(w.runs).toHaveLength(1);
  });

  it("after a reload answers only the replayed mentions that have no reply in the cache", async () => {
    const answered: ChatMessage = { id: "m1", conversationId: "p1", sender: "me", senderName: "me", text: "@Alpha hello", timestamp: "2026-12-15T10:00:00.000Z", status: "done" };
    const agentReply: ChatMessage = { id: "r1", conversationId: "p1", sender: "them", senderName: "Alpha", text: "Hi", timestamp: "2026-12-15T10:00:05.000Z", status: "done", parentMessageId: "m1", agentId: "a1" };
    const w = await world([agent("Alpha", "a1")], [answered, agentReply]);
    receive(w, personMessage("m1", "@Alpha hello"));
    receive(w, personMessage("m2", "@Alpha and this one?"));
    await started(w);
    expect(w.runs.map((r) => r.prompt)).toEqual(["@Alpha and this one?"]);
  });

  describe("a mention the channel replays from before this page", () => {
    const minuteAgo = () => new Date(Date.now() - 60_000).toISOString();
    const storedReply = { id: "r1", projectId: "p1", senderType: "agent", senderId: "a1", senderName: "Alpha", senderAgentId: "a1", type: "response", text: "Hi", parentMessageId: "m1", createdAt: minuteAgo() };
    const storedMention = { id: "m1", projectId: "p1", senderType: "user", senderId: me, senderName: "me", senderAgentId: null, type: "message", text: "@Alpha hello", parentMessageId: null, createdAt: minuteAgo() };

    it.each([
      { name: "the service holds the agent's reply", history: { status: 200, body: { data: [storedMention, storedReply] } }, prompts: ["@Alpha and this?"] },
      { name: "the service's history cannot be read", history: { status: 500, body: { error: "down" } }, prompts: ["@Alpha hello", "@Alpha and this?"] },
    ])("is answered only when unanswered, after one history check ($name)", async ({ history, prompts }) => {
      const w = await world([agent("Alpha", "a1")]);
      w.svc.reply("GET /api/projects/p1/messages", history);
      receive(w, { ...personMessage("m1", "@Alpha hello"), createdAt: minuteAgo() });
      receive(w, { ...personMessage("m2", "@Alpha and this?"), createdAt: minuteAgo() });
      await started(w, prompts.length);
      expect(w.runs.map((r) => r.prompt).sort()).toEqual([...prompts].sort());
      expect(w.svc.requests.filter((r) => r.path === "/api/projects/p1/messages" && r.method === "GET")).toHaveLength(1);
    });
  });
});

describe("agent reply chains", () => {
  const agentReply = (messageId: string, name: string, agentId: string, text: string, parentMessageId: string): ChannelMessage => ({
    type: "response",
    from: agentId,
    fromUsername: name,
    projectId: "p1",
    messageId,
    text,
    parentMessageId,
    agentId,
    isAgentMessage: true,
  });

  it("lets A's reply wake B, but not B's reply wake A again", async () => {
    const w = await world([agent("Alpha", "a1"), agent("Beta", "b1")]);
    receive(w, personMessage("m1", "@Alpha start"));
    await started(w);
    receive(w, agentReply("r1", "Alpha", "a1", "@Alpha @Beta your turn", "m1"), me);
    await started(w, 2);
    expect(w.runs[1]!.systemPrompt).toBe("Beta instructions");
    receive(w, agentReply("r2", "Beta", "b1", "@Alpha back to you", "r1"), me);
    await Promise.resolve();
    expect(w.runs).toHaveLength(2);
  });

  it("stops answering once three agent replies follow one another", async () => {
    const w = await world([agent("Delta", "d1")]);
    receive(w, personMessage("m1", "@Alpha go"));
    receive(w, agentReply("r1", "Alpha", "x1", "@Beta next", "m1"), me);
    receive(w, agentReply("r2", "Beta", "x2", "@Gamma next", "r1"), me);
    receive(w, agentReply("r3", "Gamma", "x3", "@Delta next", "r2"), me);
    await Promise.resolve();
    expect(w.runs).toHaveLength(0);

    receive(w, agentReply("r4", "Gamma", "x3", "@Delta you too", "r1"), me);
    await started(w);
  });
});

describe("streaming a reply", () => {
  it("publishes the first chunk at once and later ones arriving every 50 ms once per 200 ms, shows them here at that pace, and stores the whole text", async () => {
    vi.useFakeTimers();
    const w = await world([agent("Alpha", "a1")]);
    receive(w, personMessage("m1", "@Alpha count"));
    await started(w);
    const id = w.runs[0]!.responseId;
    const parts = Array.from({ length: 20 }, (_, i) => `part${i} `);
    const publishedText = () => published(w, "chunk").map((c) => c.text).join("");
    for (const p of parts) {
      chunk(w, id, p);
      expect(reply(w, id)?.text).toBe(publishedText());
      await vi.advanceTimersByTimeAsync(50);
    }
    const chunks = published(w, "chunk");
    // At 0 ms the first part alone, then at 200, 400, 600, 800 and 1000 ms.
    expect(chunks.map((c) => c.text)).toEqual(["part0 ", "part1 part2 part3 ", "part4 part5 part6 part7 ", "part8 part9 part10 part11 ", "part12 part13 part14 part15 ", "part16 part17 part18 part19 "]);
    expect(chunks[0]).toMatchObject({ from: me, fromUsername: "Alpha", agentName: "Alpha", projectId: "p1", messageId: id });

    end(w, id);
    await vi.waitFor(() => expect(stored(w)).toHaveLength(1));
    expect(stored(w)[0]).toEqual({ id, type: "response", text: parts.join(""), parentMessageId: "m1", agentId: "a1" });
    expect(reply(w, id)).toMatchObject({ status: "done", text: parts.join("") });
  });

  it("publishes lines written 400 ms apart as they come, with no batch wait", async () => {
    vi.useFakeTimers();
    const w = await world([agent("Alpha", "a1")]);
    receive(w, personMessage("m1", "@Alpha count"));
    await started(w);
    const id = w.runs[0]!.responseId;
    for (const line of ["one\n", "two\n", "three\n"]) {
      chunk(w, id, line);
      expect(published(w, "chunk").at(-1)?.text).toBe(line);
      await vi.advanceTimersByTimeAsync(400);
    }
    expect(published(w, "chunk")).toHaveLength(3);
  });

  it("keeps the session, reports usage and shows the auth fallback notice in the reply", async () => {
    const w = await world([agent("Alpha", "a1")]);
    receive(w, personMessage("m1", "@Alpha hi"));
    await started(w);
    const id = w.runs[0]!.responseId;
    w.host.emit("agent-session", { responseId: "someone-else", sessionId: "not-ours" });
    w.host.emit("agent-session", { responseId: id, sessionId: "sess-1" });
    w.host.emit("agent-usage", { responseId: id, provider: "claude", model: "claude-x", inputTokens: 10, outputTokens: 7, costUsd: 0.01234 });
    chunk(w, id, "Answer");
    w.host.emit("agent-auth-fallback", { responseId: id, message: "Used the stored API key" });
    end(w, id);
    await vi.waitFor(() => expect(stored(w)).toHaveLength(1));

    for (const event of ["agent-chunk", "agent-session", "agent-usage", "agent-auth-fallback"]) expect(w.host.listeners(event)).toBe(0);
    expect(w.page.localAgentsStore.getState().projects[0]!.currentSessionId).toBe("sess-1");
    const usage = w.svc.requests.find((r) => r.path === "/api/projects/p1/usage")!.body;
    expect(usage).toEqual({
      events: [{ provider: "claude", model: "claude-x", agentId: "a1", agentName: "Alpha", agentMachine: "studio", eventType: "response", inputTokens: 10, outputTokens: 7, costCents: 1, responseId: id }],
    });
    expect(stored(w)[0]!.text).toBe("Answer\n\n---\n_Used the stored API key_");
    expect(published(w, "chunk").map((c) => c.text).join("")).toBe("Answer");

    receive(w, personMessage("m2", "@Alpha again"));
    await started(w, 2);
    expect(w.runs[1]!.sessionId).toBe("sess-1");
  });

  it("publishes the steps of the run before its reply is stored, shows them here, and keeps them out of the stored reply", async () => {
    const w = await world([agent("Alpha", "a1")]);
    const { stepsStore } = await import("../chat/steps/stepsStore.ts");
    receive(w, personMessage("m1", "@Alpha fix it"));
    await started(w);
    const id = w.runs[0]!.responseId;
    let batchesWhenStored = 0;
    w.svc.reply("POST /api/projects/p1/messages", (req) => {
      batchesWhenStored = w.channel.published.filter((p) => p.name === "agent-steps").length;
      return { status: 201, body: { data: req.body } };
    });
    const step = (responseId: string, status: string) => w.host.emit("agent-step", { responseId, stepId: "s1", kind: "run", label: "Running npm test", status });
    step(id, "started");
    step("someone-else", "started");
    chunk(w, id, "Fixed.");
    step(id, "failed");
    end(w, id);
    await vi.waitFor(() => expect(stored(w)).toHaveLength(1));

    const batches = w.channel.published.filter((p) => p.name === "agent-steps").map((p) => p.data as { steps: object[] });
    expect(batches).toMatchObject([{ projectId: "p1", messageId: id, from: me, agentName: "Alpha" }, { messageId: id }]);
    expect(batches.flatMap((b) => b.steps)).toMatchObject([
      { stepId: "s1", kind: "run", label: "Running npm test", status: "started" },
      { stepId: "s1", status: "failed" },
    ]);
    // The last change went out when the run ended, before the reply was stored.
    expect(batchesWhenStored).toBe(2);
    await vi.waitFor(() => expect(stepsStore.getState().turns[id]!.steps.map((s) => s.status)).toEqual(["failed"]));
    expect(stored(w)[0]!.text).toBe("Fixed.");
    expect(w.host.listeners("agent-step")).toBe(0);
  });

  it("sends a keep-alive only while nothing else went out for the reply, steps counting as a sign of life", async () => {
    vi.useFakeTimers();
    const w = await world([agent("Alpha", "a1")]);
    receive(w, personMessage("m1", "@Alpha fix it"));
    await started(w);
    const id = w.runs[0]!.responseId;
    const alive = () => w.channel.published.filter((p) => p.name === "agent-alive");
    // A tool call a second for 12 s, and no text.
    for (let i = 0; i < 12; i++) {
      w.host.emit("agent-step", { responseId: id, stepId: `s${i}`, kind: "run", label: "Running npm test", status: "started" });
      await vi.advanceTimersByTimeAsync(1000);
    }
    expect(alive()).toEqual([]);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(alive().map((p) => p.data)).toEqual([{ projectId: "p1", messageId: id, from: me, agentName: "Alpha", hostName: "me" }]);
  });

  it.each([
    { name: "a host error", events: [["chunk", "partial"], ["end", "Agent process timed out"]], text: "Agent error: Agent process timed out", local: "partial\n\nAgent error: Agent process timed out" },
    { name: "no text at all", events: [["end", null]], text: "Agent error: empty response", local: "Agent error: empty response" },
    {
      name: "an outdated-CLI API error as the only output",
      events: [["chunk", 'API Error: 400 {"error":{"message":"claude_code_version_too_old"}}'], ["end", null]],
      text: "notice",
      local: "notice",
    },
    { name: "the host's outdated-CLI failure", events: [["chunk", "partial"], ["end", "This model does not support this model; 2.1.0 or newer is required"]], text: "notice", local: "notice" },
  ])("ends with an error reply on $name", async ({ events, text, local }) => {
    const w = await world([agent("Alpha", "a1")]);
    receive(w, personMessage("m1", "@Alpha hi"));
    await started(w);
    const id = w.runs[0]!.responseId;
    for (const [kind, value] of events) {
      if (kind === "chunk") chunk(w, id, value!);
      else end(w, id, value);
    }
    await vi.waitFor(() => expect(stored(w)).toHaveLength(1));
    const notice = w.page.kOutdatedCliNotice;
    expect(stored(w)[0]).toMatchObject({ id, type: "error", text: text === "notice" ? notice : text, parentMessageId: "m1" });
    expect(reply(w, id)).toMatchObject({ status: "error", text: local === "notice" ? notice : local });
    expect(published(w, "chunk").some((c) => c.text?.startsWith("API Error"))).toBe(false);
  });
});

describe("stopping a reply", () => {
  it("asks the host to stop, then stores what was written with the note, as a reply", async () => {
    const w = await world([agent("Alpha", "a1")]);
    const stops: unknown[] = [];
    w.host.commands.set("stop_agent_run", (a) => void stops.push(a));
    receive(w, personMessage("m1", "@Alpha hi"));
    await started(w);
    const id = w.runs[0]!.responseId;
    chunk(w, id, "half an ans");
    expect(w.page.localTurnsStore.getState().running.has(id)).toBe(true);
    w.page.stopLocalTurn(id);
    await vi.waitFor(() => expect(stops).toEqual([{ responseId: id }]));
    end(w, id, "Stopped by the user.");
    const text = "half an ans\n\n---\n_Stopped by the user._";
    await vi.waitFor(() => expect(stored(w)).toHaveLength(1));
    expect(stored(w)[0]).toMatchObject({ id, type: "response", text, parentMessageId: "m1" });
    expect(reply(w, id)).toMatchObject({ status: "done", text });
    expect(published(w, "chunk").map((c) => c.text).join("")).toBe("half an ans");
    expect(w.page.localTurnsStore.getState().running.has(id)).toBe(false);
    w.page.stopLocalTurn(id);
    expect(stops).toHaveLength(1);
  });
});

describe("client API keys", () => {
  it.each([
    { status: 200, body: { data: { credentials: { anthropic: "sk-client", openai: null } } }, keys: { anthropic: "sk-client" } },
    { status: 200, body: { data: { credentials: { anthropic: null } } }, keys: undefined },
    { status: 402, body: { error: "plan" }, keys: undefined },
  ])("runs with the client's keys when the service has some (status $status)", async ({ status, body, keys }) => {
    const w = await world([agent("Alpha", "a1")]);
    w.svc.reply("GET /api/projects/p1/credentials", { status, body });
    receive(w, personMessage("m1", "@Alpha hi"));
    await started(w);
    expect(w.runs[0]!.clientApiKeys).toEqual(keys);
  });

  it("does not run the agent when the account may not read the client's keys", async () => {
    const w = await world([agent("Alpha", "a1")]);
    w.svc.reply("GET /api/projects/p1/credentials", { status: 403, body: { error: "forbidden" } });
    receive(w, personMessage("m1", "@Alpha hi"));
    await vi.waitFor(() => expect(stored(w)).toHaveLength(1));
    expect(w.runs).toHaveLength(0);
    const text =
      "Agent error: This account can't read the project's client API keys. Ask a project admin to make you an admin, or host the agent from an admin's account. The agent didn't run, so nothing was billed to your own keys.";
    expect(stored(w)[0]).toMatchObject({ type: "error", text });
    expect(reply(w, stored(w)[0]!.id as string)).toMatchObject({ status: "error", text });
  });
});

describe("delivering the reply", () => {
  it("shows the delivery notice and tells the other clients when the reply cannot be stored", async () => {
    const w = await world([agent("Alpha", "a1")]);
    w.svc.reply("POST /api/projects/p1/messages", { status: 500, body: { error: { code: "STORE_DOWN", message: "store unavailable" } } });
    receive(w, personMessage("m1", "@Alpha hi"));
    await started(w);
    const id = w.runs[0]!.responseId;
    chunk(w, id, "Answer");
    end(w, id);
    await vi.waitFor(() => expect(published(w, "error")).toHaveLength(1));
    const reason = "store unavailable (STORE_DOWN) (HTTP 500)";
    expect(reply(w, id)).toMatchObject({ status: "done", text: `Answer\n\n---\n_Not delivered to the project: ${reason}_` });
    expect(published(w, "error")[0]).toEqual({
      type: "error",
      from: me,
      fromUsername: "Alpha",
      agentName: "Alpha",
      projectId: "p1",
      text: `Delivery failed: ${reason}`,
      messageId: id,
      agentId: "a1",
      isAgentMessage: true,
      parentMessageId: "m1",
    });
  });

  it("registers an agent that has no id before storing its first reply", async () => {
    const w = await world([agent("Alpha")]);
    w.svc.reply("POST /api/me/agents", { status: 201, body: { data: { id: "new-id" } } });
    w.svc.reply("PUT /api/me/agents/new-id/host-config", { status: 200, body: { ok: true } });
    w.svc.reply("POST /api/agents/new-id/heartbeat", { status: 200, body: { ok: true } });
    receive(w, personMessage("m1", "@Alpha hi"));
    await started(w);
    const id = w.runs[0]!.responseId;
    chunk(w, id, "Answer");
    end(w, id);
    await vi.waitFor(() => expect(stored(w)).toHaveLength(1));
    expect(stored(w)[0]).toMatchObject({ id, agentId: "new-id" });
    expect(w.page.localAgentsStore.getState().projects[0]!.agentId).toBe("new-id");
  });
});
