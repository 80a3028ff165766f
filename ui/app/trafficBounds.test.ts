// A busy team's day on the desktop, squeezed into one run: thousands of
// mentions answered by this machine's agents and by another member's, through
// the page's own channel router, agent pipeline and stores. Whatever the page
// keeps per reply, mention, step, notice or turn stays within its bound, and
// what must still be remembered is.
import { describe, expect, it } from "vitest";
import { asDesktop, fakeHost } from "../test/fakeHost.ts";
import { fakeService } from "../test/fakeService.ts";
import { fakeRealtime, type FakeChannel } from "../test/fakeRealtime.ts";
import { localAgent } from "../test/localAgent.ts";
import type { AgentRunRequest } from "../platform/agentRun.ts";
import type { ChannelMessage, ServerMessage } from "../chat/chatTypes.ts";
import type { RealtimeMessage } from "../realtime/realtimeTypes.ts";

const base = "http://127.0.0.1:9";
const me = "me-id";
const other = "other-id";
const stranger = "stranger-id";
const kProjects = ["busy", "calm", "quiet"] as const;
type Project = (typeof kProjects)[number];
// Nine in ten mentions go to the busy project, the rest to the calm one.
const kMentions = 1200;
const kBatch = 25;

const loadPage = () =>
  Promise.all([
    import("./channelRouter.ts"),
    import("../agents/answeredMessages.ts"),
    import("../agents/catchUp/catchUp.ts"),
    import("../agents/localTurns.ts"),
    import("../agents/localAgentsStore.ts"),
    import("../agents/trustStore.ts"),
    import("../chat/messagesStore.ts"),
    import("../chat/steps/stepsStore.ts"),
    import("../chat/turnSignals/waitNotices.ts"),
    import("../chat/turnSignals/replyWatch.ts"),
    import("../session/authStore.ts"),
    import("../platform/settingsStore.ts"),
    import("../platform/appSettings.ts"),
  ]).then((modules) => Object.assign({}, ...modules) as UnionToIntersection<(typeof modules)[number]>);

type UnionToIntersection<U> = (U extends unknown ? (k: U) => void : never) extends (k: infer I) => void ? I : never;

const agent = (projectId: Project, agentName: string, agentId: string) =>
  localAgent({ projectId, ablyChannelName: `tovanix:project:${projectId}`, agentName, agentId, agentInstructions: agentName });

// As the service publishes a stored message: no client id.
const fromService = (data: ChannelMessage): RealtimeMessage => ({ name: "message", data });
// As the other member's machine publishes.
const fromOther = (name: string, data: unknown): RealtimeMessage => ({ name, data, clientId: other, connectionId: "c-other" });

// Lets the page's promises and zero-delay timers run until `done` holds.
async function settle(done: () => boolean): Promise<void> {
  for (let i = 0; i < 2000 && !done(); i++) await new Promise((r) => setTimeout(r, 0));
  expect(done(), done.toString()).toBe(true);
}

async function busyDay() {
  const host = fakeHost();
  const svc = fakeService();
  const runs: AgentRunRequest[] = [];
  let slowReply = "";
  host.commands.set("run_agent_stream", (args) => {
    const run = args as unknown as AgentRunRequest;
    runs.push(run);
    // The slow agent's run goes on all day; every other one takes a step and answers.
    if (run.systemPrompt === "Slow") slowReply = run.responseId;
    else
      setTimeout(() => {
        const responseId = run.responseId;
        host.emit("agent-step", { responseId, stepId: "s1", kind: "read", label: "Reading the code", status: "started" });
        host.emit("agent-step", { responseId, stepId: "s1", kind: "read", label: "Reading the code", status: "succeeded" });
        host.emit("agent-chunk", { responseId, chunk: "Done.", done: false, error: null });
        host.emit("agent-chunk", { responseId, chunk: "", done: true, error: null });
      }, 0);
  });
  let storedReplies = 0;
  const quietHistory: ServerMessage[] = [];
  for (const p of kProjects) {
    svc.reply(`GET /api/projects/${p}/credentials`, { status: 402, body: { error: "no plan" } });
    svc.reply(`POST /api/projects/${p}/usage`, { status: 200, body: { ok: true } });
    svc.reply(`POST /api/projects/${p}/messages`, (req) => {
      storedReplies += 1;
      return { status: 201, body: { data: req.body } };
    });
  }
  svc.reply("GET /api/projects/quiet/messages", () => ({ status: 200, body: { data: quietHistory } }));

  const page = await asDesktop(host, loadPage);
  page.authStore.getState().setAuth("tok", me, "me");
  page.settingsStore.getState().setSettings({ ...page.defaultSettings(), apiBaseUrl: base, machineName: "studio" });
  page.localAgentsStore.getState().setProjects([agent("busy", "Alpha", "a1"), agent("calm", "Alpha", "a2"), agent("calm", "Slow", "s2"), agent("quiet", "Quiet", "q3")]);
  const realtime = fakeRealtime();
  const channels = Object.fromEntries(kProjects.map((p) => [p, realtime.channel(`tovanix:project:${p}`) as FakeChannel])) as Record<Project, FakeChannel>;
  const route = page.createChannelRouter();
  const deliver = (p: Project, m: RealtimeMessage): void => route(p, m, channels[p]);
  const mention = (p: Project, messageId: string, text: string, from = me, createdAt = new Date().toISOString()): ChannelMessage => ({
    type: "message",
    from,
    fromUsername: from === me ? "me" : "someone",
    projectId: p,
    messageId,
    text,
    createdAt,
  });

  // The quiet project was caught up at start; then a stranger asks its agent, and nobody answers.
  await page.catchUpProject("quiet", channels.quiet);
  const strangerAsks = mention("quiet", "q-1", "@Quiet are you there?", stranger, new Date(Date.now() + 1000).toISOString());
  quietHistory.push({ id: "q-1", projectId: "quiet", senderType: "user", senderId: stranger, senderName: "someone", senderAgentId: null, type: "message", text: strangerAsks.text!, parentMessageId: null, createdAt: strangerAsks.createdAt! });
  deliver("quiet", fromService(strangerAsks));
  deliver("calm", fromService(mention("calm", "slow-1", "@Slow take the whole day")));
  await settle(() => slowReply !== "");

  let slowSteps = 0;
  let answeredHere = 0;

  for (let i = 0; i < kMentions; i++) {
    const p: Project = i % 10 === 9 ? "calm" : "busy";
    const id = `m${i}`;
    const planned = i % 10 === 0;
    if (planned) deliver(p, { name: "message", clientId: me, data: { type: "meta", from: me, fromUsername: "me", projectId: p, text: "", messageId: id, executionMode: "plan", attachments: [] } });
    deliver(p, fromService(mention(p, id, "@Alpha and @Remote, please look")));
    answeredHere += 1;
    // The other member's host asks its user first for one mention in two;
    // one in four is never answered there.
    if (i % 2 === 1) deliver(p, fromOther("agent-waiting", { projectId: p, messageId: id, agentName: "Remote", hostName: "Other", reason: "approval" }));
    if (i % 4 !== 3) {
      const reply = `remote-${i}`;
      const from = { from: other, fromUsername: "Remote", projectId: p, messageId: reply };
      deliver(p, fromOther("message", { ...from, type: "typing", text: "", responseId: reply, parentMessageId: id, agentId: "remote-agent", hostName: "Other" }));
      const startedAt = Date.now();
      deliver(p, fromOther("agent-steps", { projectId: p, messageId: reply, from: other, agentName: "Remote", steps: [{ stepId: "s1", kind: "run", label: "Running tests", status: "started", startedAt }] }));
      deliver(p, fromOther("message", { ...from, type: "chunk", text: "Looking" }));
      deliver(p, fromOther("agent-alive", { projectId: p, messageId: reply, from: other, agentName: "Remote", hostName: "Other" }));
      deliver(p, fromOther("agent-steps", { projectId: p, messageId: reply, from: other, agentName: "Remote", steps: [{ stepId: "s1", kind: "run", label: "Running tests", status: "succeeded", startedAt, endedAt: Date.now() }] }));
      deliver(p, fromService({ ...from, type: "response", text: "Looking: all good.", parentMessageId: id, agentId: "remote-agent", isAgentMessage: true, createdAt: new Date().toISOString() }));
    }
    if ((i + 1) % kBatch === 0) {
      host.emit("agent-step", { responseId: slowReply, stepId: `slow-${slowSteps}`, kind: "edit", label: "Editing", status: "succeeded" });
      slowSteps += 1;
      await settle(() => storedReplies === answeredHere && page.localTurnsStore.getState().running.size === 1);
    }
  }
  return { page, host, runs, slowReply, slowSteps, deliver, channels, stored: () => storedReplies };
}

// Thousands of turns take a few seconds alone, and several times that on a busy machine.
const kDayTimeoutMs = 90_000;

describe("a busy day's traffic", () => {
  it("leaves every per-reply record within its bound and keeps what must still be known", { timeout: kDayTimeoutMs }, async () => {
    const day = await busyDay();
    const { page, host, runs } = day;
    const messages = (p: Project) => page.messagesStore.getState().messages[p] ?? [];
    await settle(() => (host.store.get("running_turns") as unknown[]).length === 1);
    page.replyWatch.tick();
    const marks = performance.getEntriesByType("mark").filter((m) => m.name.startsWith("tovanix:turn:"));

    const notices = Object.keys(page.waitNoticesStore.getState().byMessage);
    const sizes = {
      "claimed turns, busy project": [page.claimedMessages("busy"), page.kClaimedMessagesPerProject],
      "steps of turns": [Object.keys(page.stepsStore.getState().turns).length, page.kTurnsKept],
      "approval waits of mentions": [notices.length, page.kNoticesKept],
      "replies watched": [page.replyWatch.watching(), 0],
      "replies written here": [page.localTurnsStore.getState().running.size, 1],
      "stored running turns": [(host.store.get("running_turns") as unknown[]).length, 1],
      "host event listeners": [host.listeners("agent-chunk") + host.listeners("agent-step"), 2],
      "performance marks of turns": [marks.length, 2],
      "approvals waiting here": [page.trustStore.getState().pending.length, 1],
      "messages in memory, busy project": [messages("busy").length, page.kKeptPerChat],
      // The slow reply, still written, stays however much came after it.
      "messages in memory, calm project": [messages("calm").length, page.kKeptPerChat + 1],
    };
    for (const [what, [size, bound]] of Object.entries(sizes)) expect({ what, within: size! <= bound! }).toEqual({ what, within: true });
    // The busy project had more turns than its bound keeps.
    expect(page.claimedMessages("busy")).toBe(page.kClaimedMessagesPerProject);

    expect(messages("calm")[0]!.id).toBe(day.slowReply);
    // A long run keeps all its steps, however many turns ran since it began.
    await settle(() => page.stepsStore.getState().turns[day.slowReply]?.steps.length === day.slowSteps);
    // The newest replies keep theirs, from here and from the other machine.
    const newest = (p: Project, who: string) => messages(p).filter((m) => m.senderName === who && m.parentMessageId).at(-1)!.id;
    const ended = (replyId: string) => page.stepsStore.getState().turns[replyId]?.steps.map((s) => s.status).join() === "succeeded";
    await settle(() => ended(newest("busy", "Alpha")) && ended(newest("busy", "Remote")));
    // The mention still waiting on the other machine still says so; the answered ones hold nothing.
    expect(notices).toContain(`m${kMentions - 1}`);
    expect(notices.every((id) => Number(id.slice(1)) % 4 === 3)).toBe(true);
    // Every plan-mode mention took its hint.
    expect(runs.filter((r) => r.executionMode === "plan")).toHaveLength(kMentions / 10);

    // The channel's replay of each project's newest messages starts nothing
    // again (a turn starts its reply at once), and a return catches the quiet
    // project up without asking the stranger's still waiting mention again.
    const before = runs.length;
    for (const p of ["busy", "calm"] as const) {
      for (const m of messages(p).slice(-200)) {
        if (m.agentId || m.parentMessageId) continue;
        day.deliver(p, fromService({ type: "message", from: me, fromUsername: "me", projectId: p, messageId: m.id, text: m.text, createdAt: m.timestamp }));
      }
    }
    await page.catchUpProject("quiet", day.channels.quiet);
    expect(page.localTurnsStore.getState().running.size).toBe(1);
    expect(page.trustStore.getState().pending.map((a) => a.text)).toEqual(["@Quiet are you there?"]);

    host.emit("agent-chunk", { responseId: day.slowReply, chunk: "Finally.", done: true, error: null });
    await settle(() => day.stored() === before);
    expect(runs).toHaveLength(before);
    expect(page.localTurnsStore.getState().running.size).toBe(0);
    expect(host.listeners("agent-step")).toBe(0);
  });
});
