// The desktop program at rest, as it stays open all day: the processor share
// of all its processes (the program and WebKit's web and network processes)
// over 30 s with the chat of an online project open and nothing happening,
// with the window shown and then hidden to the tray; and their memory with a
// 5,000-message chat open. Prints the figures; asserts nothing about them.
import { test } from "../support/fixtures.ts";
import { desktopBinary } from "../support/desktop.ts";
import { hostedReplyWorld } from "../support/hostedReply.ts";
import { cachedChat } from "../support/cachedChat.ts";
import { desktopProcessTree, processUse, type ProcessUse } from "../support/processTree.ts";

const binary = desktopBinary();
test.skip(!binary, "the desktop test build (TOVANIX_DESKTOP_BIN) or WebKitWebDriver is missing");

const kCached = 5000;
const kLastId = `cached-${kCached - 1}`;
const kIdleSeconds = 30;
// Start-up work that ends on its own (the first cache write, fonts, presence) is not idling.
const kSettleSeconds = 5;

const sleep = (seconds: number): Promise<void> => new Promise((r) => setTimeout(r, seconds * 1000));
const mb = (kb: number): string => (kb / 1024).toFixed(0);

// Processor seconds each named process used between two readings.
function cpuBetween(before: ProcessUse[], after: ProcessUse[]): Map<string, number> {
  const out = new Map<string, number>();
  for (const a of after) {
    const b = before.find((p) => p.pid === a.pid);
    out.set(a.name, (out.get(a.name) ?? 0) + a.cpuSeconds - (b?.cpuSeconds ?? 0));
  }
  return out;
}

async function idleShare(display: string, label: string): Promise<void> {
  const pids = desktopProcessTree(display);
  const before = processUse(pids);
  const started = Date.now();
  await sleep(kIdleSeconds);
  const seconds = (Date.now() - started) / 1000;
  // Processes started meanwhile count from nothing.
  const used = cpuBetween(before, processUse(desktopProcessTree(display)));
  const total = [...used.values()].reduce((a, b) => a + b, 0);
  const share = (s: number): string => `${((s / seconds) * 100).toFixed(2)} %`;
  const parts = [...used.entries()].map(([name, s]) => `${name} ${share(s)}`).join(", ");
  console.log(`desktop idle bench (${label}): ${share(total)} of one core over ${seconds.toFixed(0)} s, all processes (target under 1 %): ${parts}`);
}

test("the desktop app at rest: processor share with a chat open, memory with 5,000 messages", async ({ browser }) => {
  test.setTimeout(300_000);
  const world = await hostedReplyWorld(browser, binary!, undefined, (projectId, ann) => ({ chat_messages: { [projectId]: cachedChat(projectId, ann.userId, kCached) } }));
  const { desktop } = world;
  try {
    await desktop.waitFor(
      `return document.querySelector('[data-message-id="${kLastId}"]') !== null && document.querySelector(".chat-header .chat-status")?.textContent.includes("1 agent");`,
      "the long chat with its agent online",
      60_000,
    );
    await sleep(kSettleSeconds);
    const state = await desktop.execute<string>(`return document.visibilityState + (document.hasFocus() ? ", focused" : ", not focused");`);
    // What still moves on screen while nothing happens.
    const moving = await desktop.execute<string[]>(
      `return document.getAnimations().filter((a) => a.playState === "running").map((a) => (a.animationName ?? "transition") + " on ." + [...a.effect.target.classList].join("."));`,
    );
    console.log(`desktop idle bench: ${moving.length} animations running at rest${moving.length ? `: ${moving.join(", ")}` : ""}`);
    await idleShare(desktop.display, `window shown, ${state}`);

    const use = processUse(desktopProcessTree(desktop.display));
    const rss = use.reduce((a, p) => a + p.residentKb, 0);
    const pss = use.reduce((a, p) => a + p.proportionalKb, 0);
    const bubbles = await desktop.execute<number>(`return document.querySelectorAll(".bubble").length;`);
    console.log(
      `desktop idle bench: memory with a ${kCached}-message chat open (${bubbles} bubbles drawn): resident ${mb(rss)} MB summed over ${use.length} processes, ${mb(pss)} MB with shared pages divided (${use.map((p) => `${p.name} ${mb(p.residentKb)}/${mb(p.proportionalKb)}`).join(", ")})`,
    );

    const visibility = await world.hideWindow();
    await sleep(kSettleSeconds);
    await idleShare(desktop.display, `window hidden to the tray, page ${visibility}`);
  } finally {
    await world.close();
  }
});
