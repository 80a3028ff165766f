// The desktop program at rest, as it stays open all day: the processor share
// of all its processes (the program and WebKit's web and network processes)
// over 30 s with the chat of an online project open and nothing happening,
// with the window shown and then hidden to the tray (their memory is the
// memory bench's). Prints the figures; asserts nothing about them.
import { execFileSync, spawn } from "node:child_process";
import { test } from "../support/fixtures.ts";
import { desktopBinary, type DesktopSession } from "../support/desktop.ts";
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

// The id of the first shown window whose name matches, once there is one.
async function waitForWindow(env: NodeJS.ProcessEnv, name: string): Promise<string> {
  for (let i = 0; ; i++) {
    try {
      return execFileSync("xdotool", ["search", "--onlyvisible", "--name", name], { env }).toString().trim().split("\n")[0]!;
    } catch (e) {
      if (i > 100) throw e;
      await sleep(0.1);
    }
  }
}

// Processor seconds each named process used between two readings.
function cpuBetween(before: ProcessUse[], after: ProcessUse[]): Map<string, number> {
  const out = new Map<string, number>();
  for (const a of after) {
    const b = before.find((p) => p.pid === a.pid);
    out.set(a.name, (out.get(a.name) ?? 0) + a.cpuSeconds - (b?.cpuSeconds ?? 0));
  }
  return out;
}

// Counts the page's timer callbacks and animation frames from now on (timers
// set before are not seen; the app's only long-lived one beats every 2 min).
const kCountWakes = `
  const w = window;
  w.benchWakes = { timers: 0, frames: 0 };
  const wrap = (name, key) => {
    const original = w[name];
    w[name] = function (fn, ...rest) {
      return original.call(w, typeof fn === "function" ? (...a) => { w.benchWakes[key]++; return fn(...a); } : fn, ...rest);
    };
  };
  wrap("setTimeout", "timers");
  wrap("setInterval", "timers");
  wrap("requestAnimationFrame", "frames");`;

async function idleShare(desktop: DesktopSession & { display: string }, label: string): Promise<void> {
  const { display } = desktop;
  await desktop.execute(kCountWakes);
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
  const wakes = await desktop.execute<{ timers: number; frames: number }>("return window.benchWakes;");
  console.log(`desktop idle bench (${label}): ${share(total)} of one core over ${seconds.toFixed(0)} s, all processes (target under 1 %): ${parts}`);
  console.log(`desktop idle bench (${label}): the page woke for ${wakes.timers} timer callbacks and ${wakes.frames} animation frames (target at most one a second)`);
}

test("the desktop app at rest: processor share with a 5,000-message chat open", async ({ browser }) => {
  test.setTimeout(300_000);
  const world = await hostedReplyWorld(browser, binary!, { moreStore: (projectId, ann) => ({ chat_messages: { [projectId]: cachedChat(projectId, ann.userId, kCached) } }) });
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
    await idleShare(desktop, `window shown, ${state}`);

    // Another window takes the focus: the app is shown but in the background.
    const env = { ...process.env, DISPLAY: desktop.display };
    const other = spawn("xmessage", ["-geometry", "200x50+0+0", "elsewhere"], { env, stdio: "ignore" });
    try {
      const id = await waitForWindow(env, "^xmessage$");
      execFileSync("xdotool", ["windowfocus", "--sync", id], { env });
      const background = await desktop.waitFor<string>(
        `return !document.hasFocus() && document.visibilityState + ", not focused, motion " + (document.documentElement.getAttribute("data-motion") ?? "free");`,
        "the window in the background",
        10_000,
      );
      await sleep(kSettleSeconds);
      await idleShare(desktop, `window shown, ${background}`);
    } finally {
      other.kill();
    }

    const visibility = await world.hideWindow();
    await sleep(kSettleSeconds);
    await idleShare(desktop, `window hidden to the tray, page ${visibility}`);
  } finally {
    await world.close();
  }
});
