// A mention answered by an agent hosted on the desktop program: the time
// from Bob's Enter in Chromium to the agent's first text painted in his page,
// and where that time goes; then the same with the desktop window hidden to
// the tray. The agent prints its first line at once and the second 0.4 s
// later. Prints the figures; asserts nothing about them.
import { test } from "../support/fixtures.ts";
import { desktopBinary } from "../support/desktop.ts";
import { hostedReplyWorld, type ReplyTimes } from "../support/hostedReply.ts";

const binary = desktopBinary();
test.skip(!binary, "the desktop test build (TOVANIX_DESKTOP_BIN) or WebKitWebDriver is missing");

const kRounds = 5;
// The desktop user's shell profile takes this long to load, as pyenv's or nvm's start-up
// does on many machines (pyenv's took about 0.6 s, twice a run, on this one).
const kProfileSeconds = 0.6;

const span = (from: number | null, to: number | null): number | null => (from === null || to === null ? null : to - from);
const median = (xs: (number | null)[]): string => {
  const known = xs.filter((x): x is number => x !== null).sort((a, b) => a - b);
  return known.length === 0 ? "?" : `${Math.round(known[Math.floor(known.length / 2)]!)}`;
};

// The steps of one reply, each from the end of the one before.
const kSteps: [string, (t: ReplyTimes) => number | null][] = [
  ["Enter to the mention stored and published by the service", (t) => span(t.enter, t.mentionPublished)],
  ["delivered to the hosting app's pipeline", (t) => span(t.mentionPublished, t.turnStart)],
  ["pipeline until the host is asked to run (listeners, attachment text, client keys)", (t) => span(t.turnStart, t.runRequested)],
  ["host: request to the agent's process started", (t) => span(t.runRequested, t.agentStarted)],
  ["agent started to its first text in the page", (t) => span(t.agentStarted, t.firstChunk)],
  ["first text to its publication", (t) => span(t.firstChunk, t.firstPublished)],
  ["publication to the service", (t) => span(t.firstPublished, t.firstAtService)],
  ["service to painted in Bob's page", (t) => span(t.firstAtService, t.firstPainted)],
];

function report(label: string, rounds: ReplyTimes[]): void {
  const total = rounds.map((t) => span(t.enter, t.firstPainted));
  const gap = rounds.map((t) => span(t.firstPainted, t.secondPainted));
  console.log(`reply bench (${label}): Enter to the agent's first text painted in another member's page: median ${median(total)} ms (${total.join(", ")})`);
  for (const [name, of] of kSteps) console.log(`reply bench (${label}):   ${median(rounds.map(of))} ms  ${name}`);
  console.log(`reply bench (${label}): the second line, written 400 ms after the first, painted ${median(gap)} ms after it (${gap.join(", ")})`);
}

test("a desktop-hosted reply: latency to another member, window shown and hidden", async ({ browser }) => {
  test.setTimeout(300_000);
  const world = await hostedReplyWorld(browser, binary!, { profileSeconds: kProfileSeconds });
  try {
    // The first run of a page pays for its warm-up: not counted.
    await world.mention("warm up");
    const shown: ReplyTimes[] = [];
    for (let i = 0; i < kRounds; i++) shown.push(await world.mention(`shown ${i}`));
    // A changed profile makes the waiting shell stale: the run loads the profile itself.
    const cold: ReplyTimes[] = [];
    for (let i = 0; i < kRounds; i++) {
      world.touchProfile();
      cold.push(await world.mention(`cold ${i}`));
    }
    const visibility = await world.hideWindow();
    const hidden: ReplyTimes[] = [];
    for (let i = 0; i < kRounds; i++) hidden.push(await world.mention(`hidden ${i}`));
    report(`window shown, a ${kProfileSeconds} s shell profile`, shown);
    report("window shown, the profile loaded by the run itself (as before warm shells)", cold);
    report(`window hidden to the tray, page ${visibility}`, hidden);
  } finally {
    await world.close();
  }
});
