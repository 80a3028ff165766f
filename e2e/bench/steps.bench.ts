// A long agent turn watched from another member's page: Bob's desktop (its
// realtime client, here in the test process) streams a reply whose agent makes
// 200 tool calls, publishing each step change as the desktop does, while the
// text streams in 200 ms batches. Prints how busy Ann's page is meanwhile and
// how long its frames take, then how fast the folded line of the finished
// reply opens the list of 200 steps; the same reply's text alone, streamed
// first, gives the figure to compare with. Asserts nothing about the figures.
import { test } from "../support/fixtures.ts";
import { account, call, sharedProject, type Account } from "../support/service.ts";
import { openApp, projectRow } from "../support/app.ts";
import { realtimeClient } from "../support/realtime.ts";

const kSteps = 200;
// Each step runs this long, then the next begins: 10 step changes a second.
const kStepMs = 100;
const kChunkMs = 200;
const kBaselineMs = 10_000;
const kLabels = ["Reading src/chat/MessageList.tsx", "Searching for 'retry'", "Running npm test -- --run chat", "Editing src/chat/steps/AgentSteps.tsx"];

interface FrameWindow {
  benchFrames: number[];
  benchFramesOn: boolean;
}

const percentile = (xs: number[], p: number): number => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * p))] ?? 0;

async function registerAgent(owner: Account, projectId: string): Promise<string> {
  const agent = await call(owner.token, "POST", "/api/me/agents", { name: "Helper", instructions: "", provider: "claude", kind: "desktop", machineName: "bench", projectId });
  return (agent.body.data as { id: string }).id;
}

test("a turn of 200 steps watched by another member: page load while it runs, and the folded list", async ({ context }) => {
  const ann = await account("ann");
  const bob = await account("bob");
  const projectId = await sharedProject(ann, bob, "Long turn");
  const agentId = await registerAgent(bob, projectId);
  const page = await openApp(context, ann);
  await projectRow(page, projectId).click();

  // Bob's desktop.
  const client = realtimeClient(bob);
  const channel = client.channels.get(`tovanix:project:${projectId}`);
  await channel.attach();
  const replyId = crypto.randomUUID();
  const from = { from: bob.userId, fromUsername: "Helper", agentName: "Helper", projectId };
  await channel.publish("message", { type: "typing", ...from, text: "", messageId: crypto.randomUUID(), responseId: replyId, agentId });
  await page.locator(`[data-message-id="${replyId}"]`).waitFor();

  const cdp = await context.newCDPSession(page);
  await cdp.send("Performance.enable");
  const metrics = async () => Object.fromEntries((await cdp.send("Performance.getMetrics")).metrics.map((m) => [m.name, m.value]));
  await page.evaluate(() => {
    const w = window as unknown as FrameWindow;
    w.benchFrames = [];
    w.benchFramesOn = true;
    let last = performance.now();
    const frame = (at: number) => {
      w.benchFrames.push(at - last);
      last = at;
      if (w.benchFramesOn) requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  });

  let text = "";
  const chunk = () => {
    const piece = `Part ${text.length} done. `;
    text += piece;
    void channel.publish("message", { type: "chunk", ...from, text: piece, messageId: replyId });
  };
  // First the reply's text alone, at the same pace, for comparison.
  const baseBefore = await metrics();
  const baseStarted = Date.now();
  for (let due = baseStarted; due < baseStarted + kBaselineMs; due += kChunkMs) {
    const wait = due - Date.now();
    if (wait > 0) await new Promise((r) => setTimeout(r, wait));
    chunk();
  }
  await new Promise((r) => setTimeout(r, kChunkMs));
  const baseElapsed = (Date.now() - baseStarted) / 1000;
  const baseAfter = await metrics();

  const before = await metrics();
  const started = Date.now();
  let nextChunk = started;
  let published = 0;
  const publishStep = (i: number, status: string, startedAt: number, endedAt?: number) => {
    published += 1;
    const step = { stepId: `s${i + 1}`, kind: "run", label: `${kLabels[i % kLabels.length]} (${i + 1})`, status, startedAt, ...(endedAt ? { endedAt } : {}) };
    void channel.publish("agent-step", { ...step, projectId, messageId: replyId, from: bob.userId, agentName: "Helper" });
  };
  for (let i = 0; i < kSteps; i++) {
    const stepStart = started + i * kStepMs;
    const wait = stepStart - Date.now();
    if (wait > 0) await new Promise((r) => setTimeout(r, wait));
    publishStep(i, "started", stepStart);
    await new Promise((r) => setTimeout(r, kStepMs / 2));
    publishStep(i, i % 17 === 5 ? "failed" : "succeeded", stepStart, Date.now());
    if (Date.now() >= nextChunk) {
      chunk();
      nextChunk += kChunkMs;
    }
  }
  await new Promise((r) => setTimeout(r, kStepMs));
  const elapsed = (Date.now() - started) / 1000;
  const after = await metrics();
  const frames = await page.evaluate(() => {
    const w = window as unknown as FrameWindow;
    w.benchFramesOn = false;
    return w.benchFrames.slice(1);
  });
  const spent = (name: string) => (after[name] ?? 0) - (before[name] ?? 0);
  const trailShown = await page.locator(".agent-steps-trail li").count();

  // The service stores the reply and publishes it; the steps fold.
  const stored = await call(bob.token, "POST", `/api/projects/${projectId}/messages`, { id: replyId, type: "response", text, agentId });
  if (stored.status !== 201) throw new Error(`storing the reply failed: ${stored.status}`);
  const summary = page.locator(".agent-steps-summary");
  await summary.waitFor();
  const folded = await summary.innerText();
  const openMs = await page.evaluate(async () => {
    const button = document.querySelector<HTMLButtonElement>(".agent-steps-summary")!;
    const clicked = performance.now();
    button.click();
    await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    if (!document.querySelector(".agent-steps-list")) throw new Error("the list did not open");
    return performance.now() - clicked;
  });
  const listed = await page.locator(".agent-steps-list li").count();
  client.close();

  console.log(
    `steps bench: ${kSteps} steps (${published} step changes, ${(published / elapsed).toFixed(0)}/s) and a reply streaming for ${elapsed.toFixed(0)} s: main thread busy ${((spent("TaskDuration") / elapsed) * 100).toFixed(1)} % (script ${spent("ScriptDuration").toFixed(2)} s, layout ${spent("LayoutDuration").toFixed(2)} s, style ${spent("RecalcStyleDuration").toFixed(2)} s)`,
  );
  const baseBusy = ((baseAfter.TaskDuration ?? 0) - (baseBefore.TaskDuration ?? 0)) / baseElapsed;
  console.log(`steps bench: the same reply's text alone, for ${baseElapsed.toFixed(0)} s before the steps: main thread busy ${(baseBusy * 100).toFixed(1)} %`);
  console.log(`steps bench: frames while it ran: median ${percentile(frames, 0.5).toFixed(1)} ms, p95 ${percentile(frames, 0.95).toFixed(1)} ms, longest ${Math.max(...frames).toFixed(1)} ms, ${frames.filter((f) => f > 50).length} of ${frames.length} over 50 ms; trail showed ${trailShown} steps at the end`);
  console.log(`steps bench: folded line "${folded}"; opening its list of ${listed} steps took ${openMs.toFixed(1)} ms to the next frame`);
});
