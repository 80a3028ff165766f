// A chat whose cache holds 5,000 messages: how long from picking it in the
// sidebar until its bubbles are painted, and how busy the main thread is
// while another member's agent reply streams in at 20 chunks a second for
// 30 seconds. Prints the figures; asserts nothing about them.
import { createRequire } from "node:module";
import { resolve } from "node:path";
import { test, loopbackOnly, storeSignIn } from "../support/fixtures.ts";
import { account, apiUrl, sharedProject, webUrl } from "../support/service.ts";
import { projectRow } from "../support/app.ts";
import { endpointOptions } from "../../ui/realtime/ablyOptions.ts";

const uiRequire = createRequire(resolve(import.meta.dirname, "../../ui/package.json"));
// The ably client the UI installs, as far as a second member's desktop needs it.
interface RealtimeClient {
  channels: { get(name: string): { attach(): Promise<unknown>; publish(name: string, data: unknown): Promise<void> } };
  close(): void;
}
const Ably = uiRequire("ably") as { Realtime: new (options: object) => RealtimeClient };

const kCached = 5000;
const kChunksPerSecond = 20;
const kStreamSeconds = 30;

function cachedChat(projectId: string, userId: string): unknown[] {
  const start = Date.parse("2026-01-01T08:00:00Z");
  return Array.from({ length: kCached }, (_, i) => ({
    id: `cached-${i}`,
    conversationId: projectId,
    sender: i % 3 === 0 ? "me" : "them",
    senderName: i % 3 === 0 ? "me" : "bob",
    senderId: i % 3 === 0 ? userId : "bob",
    text: i % 10 === 0 ? `Message ${i} with a code block:\n\`\`\`ts\nconst n = ${i};\n\`\`\`` : `Message ${i}: ${"lorem ipsum ".repeat(1 + (i % 8))}`,
    timestamp: new Date(start + i * 60_000).toISOString(),
    status: "done",
  }));
}

test("a 5,000-message chat: first paint and streaming load", async ({ browser }) => {
  const ann = await account("ann");
  const bob = await account("bob");
  const projectId = await sharedProject(ann, bob, "Long chat");
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  await loopbackOnly(context);
  const page = await context.newPage();
  await page.goto(webUrl("/login"));
  await storeSignIn(page, ann);
  await page.evaluate(([key, value]) => localStorage.setItem(key, value), ["tovanix:chat_messages", JSON.stringify({ [projectId]: cachedChat(projectId, ann.userId) })] as const);
  await page.goto(webUrl("/app"));
  const row = projectRow(page, projectId);
  await row.waitFor();

  // From the click to the frame after the last cached message is on screen.
  const firstPaintMs = await page.evaluate(async (id) => {
    const button = document.querySelector<HTMLButtonElement>(`button[data-project-id="${id}"]`);
    if (!button) throw new Error("no project row");
    const start = performance.now();
    button.click();
    await new Promise<void>((done) => {
      const check = () => (document.querySelector(`[data-message-id="cached-${5000 - 1}"]`) ? done() : requestAnimationFrame(check));
      check();
    });
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    return performance.now() - start;
  }, projectId);

  // Bob's desktop streams a reply of his agent into the channel.
  const client = new Ably.Realtime({
    authUrl: `${apiUrl()}/api/ably/token`,
    authMethod: "POST",
    authHeaders: { Authorization: `Bearer ${bob.token}` },
    clientId: bob.userId,
    ...endpointOptions(apiUrl()),
    logLevel: 0,
  });
  const channel = client.channels.get(`tovanix:project:${projectId}`);
  await channel.attach();
  const replyId = crypto.randomUUID();
  const from = { from: bob.userId, fromUsername: "Helper", agentName: "Helper", projectId };
  await channel.publish("message", { type: "typing", ...from, text: "", messageId: crypto.randomUUID(), responseId: replyId });
  await page.locator(`[data-message-id="${replyId}"]`).waitFor();

  const cdp = await context.newCDPSession(page);
  await cdp.send("Performance.enable");
  // Seconds the main thread spent on tasks, and on script, layout and style.
  const metrics = async () => Object.fromEntries((await cdp.send("Performance.getMetrics")).metrics.map((m) => [m.name, m.value]));
  const before = await metrics();
  const started = Date.now();
  const total = kChunksPerSecond * kStreamSeconds;
  for (let i = 0; i < total; i++) {
    const due = started + (i * 1000) / kChunksPerSecond;
    const wait = due - Date.now();
    if (wait > 0) await new Promise((r) => setTimeout(r, wait));
    void channel.publish("message", { type: "chunk", ...from, text: `word${i} `, messageId: replyId });
  }
  await new Promise((r) => setTimeout(r, 1000 / kChunksPerSecond));
  const elapsed = (Date.now() - started) / 1000;
  const after = await metrics();
  const spent = (name: string) => (after[name] ?? 0) - (before[name] ?? 0);
  const busy = spent("TaskDuration");
  const shown = await page.locator(`[data-message-id="${replyId}"]`).innerText();
  client.close();
  await context.close();

  const arrived = (shown.match(/word\d+/g) ?? []).length;
  console.log(`chat bench: first paint of a ${kCached}-message cached chat ${firstPaintMs.toFixed(0)} ms (target under 150 ms)`);
  console.log(
    `chat bench: main thread busy ${((busy / elapsed) * 100).toFixed(1)} % while ${kChunksPerSecond} chunks/s streamed for ${elapsed.toFixed(0)} s (target under 10 %); ${arrived}/${total} chunks shown`,
  );
  console.log(`chat bench: of which script ${spent("ScriptDuration").toFixed(1)} s, layout ${spent("LayoutDuration").toFixed(1)} s, style ${spent("RecalcStyleDuration").toFixed(1)} s; the rest is paint and the browser's own work`);
});
