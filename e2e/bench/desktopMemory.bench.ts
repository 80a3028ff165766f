// The desktop program's memory as it stays open all day: the proportional set
// size (each shared page divided among its users, so the figures add up) of
// the program and every process under it, for the main window signed in with
// no chat open, for a 5,000-message chat, and while an agent hosted here
// answers a mention every few seconds, with the growth per hour extrapolated
// from the second half of that run. Prints the figures; asserts nothing.
//
// Each figure is split into the processes' own memory and their share of the
// pages of the libraries they map (WebKit, JavaScriptCore, the GL driver):
// that share falls as other programs map the same libraries, so measure with
// no other WebKit program running.
//
// TOVANIX_BENCH_STREAM_MINUTES sets the streaming run's length (6 by default).
import { test } from "../support/fixtures.ts";
import { desktopBinary } from "../support/desktop.ts";
import { hostedReplyWorld, type HostedReplyWorld } from "../support/hostedReply.ts";
import { cachedChat } from "../support/cachedChat.ts";
import { desktopProcessTree, otherUsersOf, processUse } from "../support/processTree.ts";

const binary = desktopBinary();
test.skip(!binary, "the desktop test build (TOVANIX_DESKTOP_BIN) or WebKitWebDriver is missing");

const kCached = 5000;
const kLastId = `cached-${kCached - 1}`;
// As a person would look: the window has drawn, start-up work has ended.
const kSettleSeconds = 15;
const kStreamMinutes = Number(process.env.TOVANIX_BENCH_STREAM_MINUTES ?? 6);
const kReplyEverySeconds = 4;
const kSampleEverySeconds = 20;

const sleep = (seconds: number): Promise<void> => new Promise((r) => setTimeout(r, seconds * 1000));
const mb = (kb: number): string => (kb / 1024).toFixed(1);

// The total and each process's share (the shares of same-named processes
// summed), each also as its own memory and its share of the libraries' pages.
function footprint(world: HostedReplyWorld): { totalKb: number; text: string } {
  const tree = desktopProcessTree(world.desktop.display);
  const use = processUse(tree);
  const sharing = otherUsersOf("libwebkit2gtk", tree);
  const byName = new Map<string, { kb: number; ownKb: number; count: number }>();
  for (const p of use) {
    const entry = byName.get(p.name) ?? { kb: 0, ownKb: 0, count: 0 };
    entry.kb += p.proportionalKb;
    entry.ownKb += p.ownKb;
    entry.count++;
    byName.set(p.name, entry);
  }
  const sum = (of: (p: (typeof use)[number]) => number): number => use.reduce((a, p) => a + of(p), 0);
  const totalKb = sum((p) => p.proportionalKb);
  const ownKb = sum((p) => p.ownKb);
  const parts = [...byName.entries()]
    .sort((a, b) => b[1].kb - a[1].kb)
    .map(([name, { kb, ownKb, count }]) => `${name}${count > 1 ? ` ×${count}` : ""} ${mb(kb)} = ${mb(ownKb)} + ${mb(kb - ownKb)}`)
    .join(", ");
  const caution = sharing > 0 ? `; ${sharing} other processes map WebKit's library and take a share of its pages` : "";
  return { totalKb, text: `${mb(totalKb)} MB PSS = ${mb(ownKb)} own + ${mb(totalKb - ownKb)} libraries' pages (${parts})${caution}` };
}

// Least-squares slope of kB over minutes.
function slopePerMinute(samples: { minute: number; kb: number }[]): number {
  const n = samples.length;
  const mx = samples.reduce((a, s) => a + s.minute, 0) / n;
  const my = samples.reduce((a, s) => a + s.kb, 0) / n;
  const sxy = samples.reduce((a, s) => a + (s.minute - mx) * (s.kb - my), 0);
  const sxx = samples.reduce((a, s) => a + (s.minute - mx) ** 2, 0);
  return sxx === 0 ? 0 : sxy / sxx;
}

test("the desktop app's memory: main window, a 5,000-message chat, an hour of streamed replies", async ({ browser }) => {
  test.setTimeout((kStreamMinutes * 60 + 300) * 1000);

  const plain = await hostedReplyWorld(browser, binary!, { openChat: false });
  try {
    await sleep(kSettleSeconds);
    console.log(`desktop memory bench: main window, no chat open (target under 120 MB): ${footprint(plain).text}`);
  } finally {
    await plain.close();
  }

  const world = await hostedReplyWorld(browser, binary!, {
    moreStore: (projectId, ann) => ({ chat_messages: { [projectId]: cachedChat(projectId, ann.userId, kCached) } }),
  });
  try {
    await world.desktop.waitFor(`return document.querySelector('[data-message-id="${kLastId}"]') !== null;`, "the long chat", 60_000);
    await sleep(kSettleSeconds);
    console.log(`desktop memory bench: a ${kCached}-message chat open (target under 150 MB): ${footprint(world).text}`);

    const started = Date.now();
    const samples: { minute: number; kb: number }[] = [];
    let replies = 0;
    let nextSample = started;
    while (Date.now() - started < kStreamMinutes * 60_000) {
      const round = Date.now();
      await world.mention(`stream ${replies++}`);
      if (Date.now() >= nextSample) {
        samples.push({ minute: (Date.now() - started) / 60_000, kb: footprint(world).totalKb });
        nextSample += kSampleEverySeconds * 1000;
      }
      await sleep(Math.max(0, kReplyEverySeconds - (Date.now() - round) / 1000));
    }
    await sleep(kSettleSeconds);
    const end = footprint(world);
    // The first half warms up (compiled code, caches filling); the second shows the trend.
    const trend = samples.filter((s) => s.minute >= kStreamMinutes / 2);
    const perHour = (slopePerMinute(trend.length >= 2 ? trend : samples) * 60) / 1024;
    // Samples fall anywhere between the page's heap growing and its release.
    const kbs = trend.map((s) => s.kb);
    console.log(
      `desktop memory bench: after ${kStreamMinutes} min of a reply every ${kReplyEverySeconds} s (${replies} replies) and ${kSettleSeconds} s at rest: ${end.text}; growth ${perHour >= 0 ? "+" : ""}${perHour.toFixed(1)} MB per hour extrapolated from the last ${trend.length} samples, taken mid-reply (${mb(Math.min(...kbs))} to ${mb(Math.max(...kbs))} MB) (target none)`,
    );
  } finally {
    await world.close();
  }
});
