import { describe, expect, it, vi } from "vitest";
import { asDesktop, fakeHost, type FakeHost } from "../../test/fakeHost.ts";
import { fakeService, type FakeService } from "../../test/fakeService.ts";
import { fakeRealtime, type FakeChannel } from "../../test/fakeRealtime.ts";
import type { AgentRunRequest } from "../../platform/agentRun.ts";
import type { ServerMessage } from "../../chat/chatTypes.ts";
import type { LocalAgentRegistration } from "../localAgentsStore.ts";

const base = "http://127.0.0.1:9";
const me = "me-id";
const other = "other-id";
const kHour = 3600_000;

const agent = (agentName: string, agentId: string): LocalAgentRegistration => ({
  projectId: "p1",
  name: "Project",
  projectDir: "/work/p1",
  ablyChannelName: "tovanix:project:p1",
  agentName,
  agentInstructions: "",
  agentProvider: "claude",
  capability: "standard",
  agentId,
});

const loadPage = () =>
  Promise.all([
    import("./catchUp.ts"),
    import("./interruptedTurns.ts"),
    import("./catchUpCursor.ts"),
    import("../runningTurns.ts"),
    import("../responsePipeline.ts"),
    import("../../chat/messagesStore.ts"),
    import("../localAgentsStore.ts"),
    import("../trustStore.ts"),
    import("../gateRun.ts"),
    import("../../session/authStore.ts"),
    import("../../platform/settingsStore.ts"),
    import("../../platform/appSettings.ts"),
  ]).then((modules) => Object.assign({}, ...modules) as UnionToIntersection<(typeof modules)[number]>);

type UnionToIntersection<U> = (U extends unknown ? (k: U) => void : never) extends (k: infer I) => void ? I : never;

interface World {
  page: Awaited<ReturnType<typeof loadPage>>;
  host: FakeHost;
  svc: FakeService;
  channel: FakeChannel;
  runs: AgentRunRequest[];
  history: ServerMessage[];
}

const at = (msAgo: number): string => new Date(Date.now() - msAgo).toISOString();

const stored = (id: string, text: string, msAgo: number, extra: Partial<ServerMessage> = {}): ServerMessage => ({
  id,
  projectId: "p1",
  senderType: "user",
  senderId: me,
  senderName: "me",
  senderAgentId: null,
  type: "message",
  text,
  parentMessageId: null,
  createdAt: at(msAgo),
  ...extra,
});

// A signed-in desktop page whose store holds `cursorAt` as project p1's cursor
// (none when null), hosting Alpha; the service holds `history`.
async function world(history: ServerMessage[], cursorAt: string | null, agents = [agent("Alpha", "a1")]): Promise<World> {
  const host = fakeHost();
  if (cursorAt) host.store.set("catch_up", { [me]: { p1: { at: cursorAt, agents: {} } } });
  const runs: AgentRunRequest[] = [];
  host.commands.set("run_agent_stream", (a) => void runs.push(a as unknown as AgentRunRequest));
  const svc = fakeService();
  svc.reply("GET /api/projects/p1/messages", () => ({ status: 200, body: { data: history } }));
  svc.reply("GET /api/projects/p1/credentials", { status: 402, body: { error: "no" } });
  svc.reply("POST /api/projects/p1/messages", (req) => {
    const body = req.body as Record<string, unknown>;
    const kept = stored(String(body.id), String(body.text), 0, { senderType: "agent", senderAgentId: String(body.agentId), senderName: "Alpha", type: body.type as ServerMessage["type"], parentMessageId: (body.parentMessageId as string) ?? null });
    history.push(kept);
    return { status: 201, body: { data: kept } };
  });
  const page = await asDesktop(host, loadPage);
  page.authStore.getState().setAuth("tok", me, "me");
  page.settingsStore.getState().setSettings({ ...page.defaultSettings(), apiBaseUrl: base, machineName: "studio" });
  page.localAgentsStore.getState().setProjects(agents);
  page.trustStore.getState().loadTrusted({ p1: [other] });
  const channel = fakeRealtime().channel("tovanix:project:p1") as FakeChannel;
  return { page, host, svc, channel, runs, history };
}

const notes = (w: World) =>
  w.svc.requests.filter((r) => r.method === "POST" && r.path === "/api/projects/p1/messages").map((r) => r.body as { id: string; type: string; text: string; parentMessageId?: string });

describe("catching up on return", () => {
  it("answers what was asked while away once, oldest first, and nothing before the cursor or already answered", async () => {
    const w = await world(
      [
        stored("m0", "@Alpha before I left", 10 * 60_000),
        stored("m1", "@Alpha first while away", 5 * 60_000, { senderId: other, senderName: "other" }),
        stored("m2", "@Alpha already answered", 4 * 60_000),
        stored("r2", "done", 3.5 * 60_000, { senderType: "agent", senderAgentId: "a1", senderName: "Alpha", type: "response", parentMessageId: "m2" }),
        stored("m3", "@Beta not ours", 3 * 60_000),
        stored("m4", "@alpha second while away", 2 * 60_000),
      ],
      at(8 * 60_000),
    );
    await w.page.catchUpProject("p1", w.channel);
    await vi.waitFor(() => expect(w.runs.map((r) => r.prompt)).toEqual(["@Alpha first while away", "@alpha second while away"]));

    // The channel's replay of the same messages, after the catch-up: nothing more.
    for (const m of w.history.filter((x) => x.id === "m1" || x.id === "m4")) {
      w.page.onPersonMessage({ projectId: "p1", channel: w.channel, payload: { type: "message", messageId: m.id, text: m.text, createdAt: m.createdAt, projectId: "p1", from: m.senderId }, senderId: m.senderId, mode: "auto", attachments: [] });
    }
    await new Promise((r) => setTimeout(r, 50));
    expect(w.runs).toHaveLength(2);
    expect(await w.page.projectCursor(me, "p1")).toMatchObject({ at: w.history.find((m) => m.id === "m4")!.createdAt });
  });

  it("starts a project seen for the first time at its newest message, answering nothing from before", async () => {
    const w = await world([stored("m1", "@Alpha long ago", 60 * 60_000)], null);
    await w.page.catchUpProject("p1", w.channel);
    await w.page.flushCatchUpCursors();
    expect(w.runs).toHaveLength(0);
    expect(w.host.store.get("catch_up")).toMatchObject({ [me]: { p1: { at: w.history[0]!.createdAt } } });
  });

  it("reports mentions older than a day, or past twenty for one agent, in one note instead of running them", async () => {
    const history = [stored("old", "@Alpha from yesterday", 25 * kHour)];
    for (let i = 0; i < 22; i++) history.push(stored(`m${i}`, `@Alpha number ${i}`, (30 - i) * 60_000));
    const w = await world(history, at(26 * kHour));
    await w.page.catchUpProject("p1", w.channel);
    await vi.waitFor(() => expect(w.runs).toHaveLength(20));
    expect(w.runs[0]!.prompt).toBe("@Alpha number 2");
    const [note] = notes(w).filter((n) => n.type === "error");
    expect(note).toMatchObject({ parentMessageId: "m1" });
    expect(note!.text).toMatch(/^Missed while me was away: 3 messages for @Alpha since .*\. Mention @Alpha again if it still matters\.$/);
  });

  it("says so when the chat moved on further than one read reaches", async () => {
    const history = Array.from({ length: 200 }, (_, i) => stored(`n${i}`, `chatter ${i}`, (200 - i) * 1000));
    const w = await world(history, at(kHour));
    await w.page.catchUpProject("p1", w.channel);
    const [note] = notes(w);
    expect(note!.text).toBe("Missed while me was away: messages for @Alpha from before what could be read back. Mention @Alpha again if it still matters.");
    expect(note!.parentMessageId).toBeUndefined();
  });

  it("runs a hand-over from a trusted teammate's agent as a live delivery would, and asks for one whose host is not present", async () => {
    const handOver = (id: string, agentId: string, msAgo: number) =>
      stored(id, `@Alpha ${id} over to you.`, msAgo, { senderType: "agent", senderId: agentId, senderAgentId: agentId, senderName: agentId, type: "response", parentMessageId: "q" });
    const w = await world([handOver("h1", "b1", 3 * 60_000), handOver("h2", "c1", 2 * 60_000)], at(5 * 60_000));
    w.channel.members = [{ clientId: other, connectionId: "c-other", data: { userId: other, username: "other", isAgent: true, agents: [{ agentId: "b1", agentName: "b1" }] } }];
    await w.page.catchUpProject("p1", w.channel);
    await vi.waitFor(() => expect(w.runs.map((r) => r.prompt)).toEqual(["@Alpha h1 over to you."]));
    await vi.waitFor(() => expect(w.page.trustStore.getState().pending.map((a) => a.text)).toEqual(["@Alpha h2 over to you."]));
  });

  it("holds the cursor before a mention waiting for approval, so it is asked again after a restart", async () => {
    const w = await world([stored("m1", "@Alpha from a stranger", 60_000, { senderId: "stranger", senderName: "stranger" })], at(5 * 60_000));
    await w.page.catchUpProject("p1", w.channel);
    await vi.waitFor(() => expect(w.page.trustStore.getState().pending).toHaveLength(1));
    expect(w.channel.published.find((p) => p.name === "agent-waiting")?.data).toMatchObject({ messageId: "m1", agentName: "Alpha", hostName: "me", machineName: "studio", reason: "approval" });
    const cursor = await w.page.projectCursor(me, "p1");
    expect(Date.parse(cursor!.at)).toBeLessThan(Date.parse(w.history[0]!.createdAt));
  });

  it("lets the oldest of too many waiting approvals go unanswered, keeping the cursor before them so the next start asks again", async () => {
    const w = await world([], at(5 * 60_000));
    await w.page.catchUpProject("p1", w.channel);
    const total = w.page.kPendingPerProject + 50;
    const asked: string[] = [];
    for (let i = 0; i < total; i++) {
      const createdAt = new Date(Date.now() + 1000 + i).toISOString();
      asked.push(createdAt);
      const payload = { type: "message" as const, messageId: `s${i}`, text: `@Alpha number ${i}`, createdAt, projectId: "p1", from: "stranger" };
      w.page.onPersonMessage({ projectId: "p1", channel: w.channel, payload, senderId: "stranger", mode: "auto", attachments: [] });
    }
    // Another project's approvals are not counted against this one's.
    w.page.gateRun("p2", "stranger", "Alpha", "@Alpha elsewhere", me, () => {});
    const pending = () => w.page.trustStore.getState().pending.filter((a) => a.projectId === "p1");
    expect(pending()).toHaveLength(w.page.kPendingPerProject);
    expect(pending()[0]!.text).toBe("@Alpha number 50");
    expect(w.page.trustStore.getState().pending.filter((a) => a.projectId === "p2")).toHaveLength(1);

    // Every approval still listed is answered, and the chat moves on: the
    // cursor stays before the first mention let go.
    for (const a of pending()) {
      w.page.trustStore.getState().resolvePending(a.id);
      a.decline!();
    }
    w.page.noteHandled(me, "p1", new Date(Date.now() + 10_000).toISOString());
    await w.page.flushCatchUpCursors();
    const cursor = await w.page.projectCursor(me, "p1");
    expect(Date.parse(cursor!.at)).toBe(Date.parse(asked[0]!) - 1);
  });
});

describe("replies cut short by the program's death", () => {
  it("are stored once as their agents' interrupted answers, and their tasks reported", async () => {
    const w = await world([], at(60_000));
    w.host.store.set("running_turns", [
      { replyId: "r1", projectId: "p1", agentName: "Alpha", answeredId: "m1", userId: me, taskId: "t1", pageId: "an-earlier-life" },
      { replyId: "r2", projectId: "p1", agentName: "Alpha", answeredId: "m2", userId: "someone-else", pageId: "an-earlier-life" },
    ]);
    const tasks: string[] = [];
    await w.page.storeInterruptedTurns(me, (t) => tasks.push(t));
    await w.page.storeInterruptedTurns(me, (t) => tasks.push(t));
    expect(notes(w)).toEqual([expect.objectContaining({ id: "r1", type: "error", parentMessageId: "m1", text: "Interrupted: me stopped while answering. Mention @Alpha again to run it once more." })]);
    expect(tasks).toEqual(["t1"]);
    expect(w.host.store.get("running_turns")).toEqual([expect.objectContaining({ replyId: "r2" })]);
  });
});
