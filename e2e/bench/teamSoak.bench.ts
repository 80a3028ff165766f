// A team's day, condensed: two desktop programs host four agents across two
// projects of a Team organization (Ann's: Atlas and Nova; Bob's, a plain
// member's: Scout and Builder), and three members mention them at random from
// their pages (Chromium), some at the same second and some through the REST
// API with the member's own session, for TOVANIX_SOAK_MINUTES (60 by
// default). Prints how many mentions were lost, answered twice or answered by
// the wrong agent or in the wrong project, the time from Enter to the reply's
// first line in the poster's page, and each host's memory and processor time
// per hour. Bob's machine comes and goes as machines do, once each hour: away
// longer than the channel's replay (quit, then back), and killed while one of
// its agents answers; a mention answered by an interrupted or missed note
// counts as answered. Asserts nothing about the figures.
import { execFileSync } from "node:child_process";
import { chmodSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import type { BrowserContext, Page } from "@playwright/test";
import { test } from "../support/fixtures.ts";
import { account, call, type Account } from "../support/service.ts";
import { openApp } from "../support/app.ts";
import { desktopBinary, tempDir } from "../support/desktop.ts";
import { desktopProcessTree, processUse } from "../support/processTree.ts";
import { setRewindCap, teamHost, teamProject, type StoredMessage, type TeamHost } from "../support/team.ts";

const binary = desktopBinary();
test.skip(!binary, "the desktop test build (TOVANIX_DESKTOP_BIN) or WebKitWebDriver is missing");

const kMinutes = Number(process.env.TOVANIX_SOAK_MINUTES ?? 60);
// Mentions come 2 to 8 s apart; three in ten times two or three members write at the same second.
const kGapSeconds = [2, 8];
const kBurstShare = 0.3;
const kApiShare = 0.25;
const kDrainSeconds = 60;
const kSampleEverySeconds = 120;
const kReadEverySeconds = 30;
// The page checks are polled on a timer rather than on animation frames, so
// that they do not depend on the browser drawing the page.
const kPollMs = 100;
// The channel's replay, shortened so that an absence longer than it fits the
// hour; the host stays away this much longer.
const kRewindCapMs = 20_000;
const kAwayExtraMs = 30_000;
// Where in each hour (or in a shorter run) Bob's host leaves, and is killed.
const kAwayAt = 1 / 3;
const kCrashAt = 2 / 3;

const sleep = (ms: number): Promise<void> => new Promise((r) => setTimeout(r, ms));
// How many processes' command lines hold the text (pgrep leaves itself out).
const agentProcesses = (text: string): number => {
  try {
    return execFileSync("pgrep", ["-f", text]).toString().trim().split("\n").filter(Boolean).length;
  } catch {
    return 0;
  }
};
const pick = <T>(xs: readonly T[]): T => xs[Math.floor(Math.random() * xs.length)]!;

// An agent that names itself and the message it answers on its first line, at
// once, and ends a second later.
function soakAgent(dir: string): string {
  const script = join(dir, "soak-agent");
  writeFileSync(
    script,
    `#!/bin/bash
name=$1
prompt=$2
message=\${prompt##*$'\\n'---$'\\n'}
message=\${message#$'\\n'}
printf '%s answering: %s\\n' "$name" "$message"
# A mention that asks it to linger keeps the reply open long enough to kill its host.
case "$message" in *linger*) sleep 30 ;; *) sleep 1 ;; esac
printf 'Done.\\n'
`,
  );
  chmodSync(script, 0o755);
  return script;
}

interface Mention {
  tag: string;
  poster: string;
  projectId: string;
  agent: string;
  via: "page" | "api";
  enter: number;
}

// Each page records when the first line of each reply was first painted: the
// line "{agent} answering: @{agent} {tag} ...", and which of others' replies
// it shows as still being written (they keep its composer closed).
const kWatchReplies = () => {
  const w = window as unknown as { soakPainted: Record<string, number>; soakStreaming: Record<string, { text: string; since: number }>; soakLongestHold: number };
  w.soakPainted = {};
  w.soakStreaming = {};
  w.soakLongestHold = 0;
  const seen = new Set<string>();
  const check = (): void => {
    for (const row of Array.from(document.querySelectorAll<HTMLElement>(".bubble-row"))) {
      if (row.classList.contains("other")) {
        const id = row.dataset.messageId ?? "";
        const held = w.soakStreaming[id];
        if (held) w.soakLongestHold = Math.max(w.soakLongestHold, Date.now() - held.since);
        if (row.dataset.status !== "streaming") delete w.soakStreaming[id];
        else w.soakStreaming[id] = { text: row.textContent ?? "", since: held?.since ?? Date.now() };
      }
      const m = / answering: @\S+ (soak-\d+)/.exec(row.textContent ?? "");
      if (!m || seen.has(m[1]!)) continue;
      const tag = m[1]!;
      seen.add(tag);
      requestAnimationFrame(() => requestAnimationFrame(() => (w.soakPainted[tag] = performance.timeOrigin + performance.now())));
    }
  };
  new MutationObserver(check).observe(document.body, { childList: true, subtree: true, characterData: true, attributes: true, attributeFilter: ["data-status"] });
};

function percentile(xs: number[], p: number): string {
  if (xs.length === 0) return "?";
  const sorted = [...xs].sort((a, b) => a - b);
  return `${Math.round(sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))]!)}`;
}

// Least-squares slope of y over x.
function slope(points: { x: number; y: number }[]): number {
  const n = points.length;
  if (n < 2) return 0;
  const mx = points.reduce((a, p) => a + p.x, 0) / n;
  const my = points.reduce((a, p) => a + p.y, 0) / n;
  const num = points.reduce((a, p) => a + (p.x - mx) * (p.y - my), 0);
  const den = points.reduce((a, p) => a + (p.x - mx) ** 2, 0);
  return den === 0 ? 0 : num / den;
}

interface HostSample {
  hours: number;
  pssMb: number;
  cpuSeconds: number;
}

function sampleHost(host: TeamHost, startedAt: number): HostSample {
  const use = processUse(desktopProcessTree(host.session().display));
  return {
    hours: (Date.now() - startedAt) / 3_600_000,
    pssMb: use.reduce((a, p) => a + p.proportionalKb, 0) / 1024,
    cpuSeconds: use.reduce((a, p) => a + p.cpuSeconds, 0),
  };
}

test("team soak: two desktop hosts, four agents, three members mentioning at random", async ({ browser }) => {
  test.setTimeout((kMinutes * 60 + kDrainSeconds + 600) * 1000);
  const ann = await account("ann");
  const bob = await account("bob");
  const cat = await account("cat");
  const members: Record<string, Account> = { ann, bob, cat };
  const { orgId, projectId: p1 } = await teamProject(ann, [bob, cat], "Soak one");
  const second = await call(ann.token, "POST", "/api/projects", { name: "Soak two", orgId });
  const p2 = (second.body.project as { id: string }).id;
  for (const m of [bob, cat]) await call(ann.token, "POST", `/api/projects/${p2}/members`, { username: m.username, role: "member" });
  const projects: Record<string, string[]> = { [p1]: ["Atlas", "Scout"], [p2]: ["Nova", "Builder"] };
  const projectName = (id: string): string => (id === p1 ? "Soak one" : "Soak two");

  const script = soakAgent(tempDir("tovanix-soak-"));
  const agent = (projectId: string, name: string) => ({ projectId, projectName: projectName(projectId), name, provider: "custom" as const, command: `'${script}' ${name} {prompt}` });
  const everyone = (owner: Account) => Object.fromEntries([p1, p2].map((p) => [p, [ann, bob, cat].filter((m) => m !== owner).map((m) => m.userId)]));
  const hosts: TeamHost[] = [];
  const contexts: BrowserContext[] = [];
  try {
    hosts.push(await teamHost(binary!, ann, [agent(p1, "Atlas"), agent(p2, "Nova")], { trusted: everyone(ann) }));
    hosts.push(await teamHost(binary!, bob, [agent(p1, "Scout"), agent(p2, "Builder")], { trusted: everyone(bob) }));
    await Promise.all(hosts.map((h) => h.ready()));

    // Each member watches both projects, a page each.
    const pages = new Map<string, Page>();
    for (const [name, who] of Object.entries(members)) {
      // The bench's proxy keeps pages on loopback without routing every request through the runner.
      const context = await browser.newContext();
      contexts.push(context);
      for (const projectId of [p1, p2]) {
        const page = await openApp(context, who, `/app#chat/${projectId}`);
        await page.locator(".chat-header .chat-status").filter({ hasText: "2 agents" }).waitFor({ timeout: 60_000 });
        await page.evaluate(kWatchReplies);
        pages.set(`${name} ${projectId}`, page);
      }
    }

    const mentions: Mention[] = [];
    const stored = new Map<string, StoredMessage & { projectId: string }>();
    const readStored = async (): Promise<void> => {
      for (const projectId of [p1, p2]) {
        const res = await call(ann.token, "GET", `/api/projects/${projectId}/messages?limit=200`);
        for (const m of (res.body.data as StoredMessage[] | undefined) ?? []) stored.set(m.id, { ...m, projectId });
      }
    };
    // One message at a time per page, as one person types.
    const pageQueues = new Map<string, Promise<void>>();
    let counter = 0;
    // Page mentions whose Enter the composer never seemed to take: the final
    // count asks the service whether it stored them after all.
    const notTaken: Mention[] = [];
    // Texts typed again because the field did not take them, and of those,
    // how many times the field was closed when checked.
    let retyped = 0;
    let retypedClosed = 0;
    const mention = (poster: string, projectId: string): Promise<void> => {
      const agentName = pick(projects[projectId]!);
      const tag = `soak-${++counter}`;
      const text = `@${agentName} ${tag} what is new?`;
      const via: Mention["via"] = Math.random() < kApiShare ? "api" : "page";
      const record = (enter: number) => mentions.push({ tag, poster, projectId, agent: agentName, via, enter });
      if (via === "api") {
        record(Date.now());
        return call(members[poster]!.token, "POST", `/api/projects/${projectId}/messages`, { text }).then((r) => {
          if (r.status !== 201) console.warn(`team soak: ${tag} through the API answered ${r.status}`);
        });
      }
      const key = `${poster} ${projectId}`;
      const page = pages.get(key)!;
      const next = (pageQueues.get(key) ?? Promise.resolve()).then(async () => {
        const field = page.getByRole("textbox", { name: "Message" });
        // The field may close between the check that it is open and the
        // typing (another reply starts streaming): then the text never
        // arrives, as it would not for a person, who types it again.
        for (;;) {
          await field.fill(text);
          const now = await field.evaluate((el: HTMLTextAreaElement) => ({ value: el.value, closed: el.disabled }));
          if (now.value === text) break;
          retyped++;
          if (now.closed) retypedClosed++;
        }
        // Enter is not taken while the field is closed (a reply streams in the
        // project) or within the send cooldown: the text stays, as it would for
        // a person, who presses Enter again once the field opens.
        for (let tries = 0; ; tries++) {
          const open = await page
            .waitForFunction(() => {
              const send = document.querySelector<HTMLButtonElement>('button[aria-label="Send message"]');
              return Boolean(send && !send.disabled);
            }, null, { timeout: 120_000, polling: kPollMs })
            .then(() => true, () => false);
          if (!open) {
            const streaming = await page.evaluate(() => (window as unknown as { soakStreaming: Record<string, { text: string; since: number }> }).soakStreaming);
            const held = Object.entries(streaming).map(([id, r]) => `${id} "${r.text.slice(0, 80)}" for ${Math.round((Date.now() - r.since) / 1000)} s`);
            const area = await field.evaluate((el: HTMLTextAreaElement) => JSON.stringify({ value: el.value.slice(0, 60), closed: el.disabled }));
            throw new Error(`Send stayed off for 2 minutes; replies shown as being written: ${held.join("; ") || "none in view"}; the field ${area}`);
          }
          const pressed = Date.now();
          await field.press("Enter");
          const taken = await page
            .waitForFunction(() => document.querySelector<HTMLTextAreaElement>('textarea[aria-label="Message"]')?.value === "", null, { timeout: 10_000, polling: kPollMs })
            .then(() => true, () => false);
          if (taken) {
            record(pressed);
            break;
          }
          if (tries === 30) throw new Error("the composer never took the message");
        }
      });
      pageQueues.set(
        key,
        next.catch((e: unknown) => {
          notTaken.push({ tag, poster, projectId, agent: agentName, via, enter: Number.NaN });
          console.warn(`team soak: ${tag} from ${key} seemed not taken: ${e instanceof Error ? e.message : String(e)}`);
        }),
      );
      return next.catch(() => undefined);
    };

    // Bob's host comes and goes: away past the replay, and killed mid-reply.
    await setRewindCap(kRewindCapMs);
    const bobHost = hosts[1]!;
    const down = new Set<TeamHost>();
    const comings: string[] = [];
    let restarts = 0;
    const backAgain = async (): Promise<void> => {
      await bobHost.start();
      await bobHost.ready();
      restarts++;
      down.delete(bobHost);
    };
    const goAway = async (): Promise<void> => {
      down.add(bobHost);
      const left = Date.now();
      await bobHost.quit();
      await sleep(kRewindCapMs + kAwayExtraMs);
      await backAgain();
      comings.push(`away ${Math.round((Date.now() - left) / 1000)} s`);
    };
    const crashMidReply = async (): Promise<void> => {
      const tag = `soak-${++counter}`;
      mentions.push({ tag, poster: "cat", projectId: p1, agent: "Scout", via: "api", enter: Date.now() });
      await call(cat.token, "POST", `/api/projects/${p1}/messages`, { text: `@Scout ${tag} linger on this one` });
      const watcher = pages.get(`ann ${p1}`)!;
      const streamingNow = () =>
        watcher.evaluate((t) => Object.values((window as unknown as { soakStreaming: Record<string, { text: string }> }).soakStreaming).some((r) => r.text.includes(`@Scout ${t} `)), tag);
      const until = Date.now() + 60_000;
      while (!(await streamingNow()) && Date.now() < until) await sleep(kPollMs);
      down.add(bobHost);
      const killed = Date.now();
      await bobHost.kill();
      let orphans = -1;
      while (Date.now() - killed < 5000) {
        orphans = agentProcesses(`${script} Scout`);
        if (orphans === 0) break;
        await sleep(250);
      }
      while ((await streamingNow()) && Date.now() - killed < 120_000) await sleep(kPollMs);
      comings.push(`killed mid-reply: the reply ended in Ann's page after ${((Date.now() - killed) / 1000).toFixed(1)} s, ${orphans} agent process(es) left 5 s after the kill`);
      await backAgain();
    };
    const hourMs = Math.min(60, kMinutes) * 60_000;
    const moments: { at: number; run: () => Promise<void> }[] = [];

    const startedAt = Date.now();
    for (let hour = 0; hour * hourMs < kMinutes * 60_000; hour++) {
      moments.push({ at: startedAt + hour * hourMs + kAwayAt * hourMs, run: goAway });
      moments.push({ at: startedAt + hour * hourMs + kCrashAt * hourMs, run: crashMidReply });
    }
    const samples: HostSample[][] = hosts.map((h) => [sampleHost(h, startedAt)]);
    const endAt = startedAt + kMinutes * 60_000;
    let nextSample = startedAt + kSampleEverySeconds * 1000;
    let nextRead = startedAt + kReadEverySeconds * 1000;
    let bursts = 0;
    const inFlight: Promise<void>[] = [];
    while (Date.now() < endAt) {
      const burst = Math.random() < kBurstShare;
      const posters = burst ? [...Object.keys(members)].sort(() => Math.random() - 0.5).slice(0, 2 + Math.floor(Math.random() * 2)) : [pick(Object.keys(members))];
      if (burst) bursts++;
      for (const poster of posters) inFlight.push(mention(poster, pick([p1, p2])));
      const due = moments.findIndex((m) => m.at <= Date.now());
      if (due >= 0 && down.size === 0) inFlight.push(moments.splice(due, 1)[0]!.run());
      await sleep((kGapSeconds[0]! + Math.random() * (kGapSeconds[1]! - kGapSeconds[0]!)) * 1000);
      if (Date.now() >= nextSample) {
        hosts.forEach((h, i) => !down.has(h) && samples[i]!.push(sampleHost(h, startedAt)));
        nextSample += kSampleEverySeconds * 1000;
      }
      if (Date.now() >= nextRead) {
        await readStored();
        nextRead += kReadEverySeconds * 1000;
      }
    }
    await Promise.all(inFlight);
    await sleep(kDrainSeconds * 1000);
    await setRewindCap(null);
    hosts.forEach((h, i) => samples[i]!.push(sampleHost(h, startedAt)));
    await readStored();

    // Each mention, and the agents' answers by the message they answer.
    const byTag = new Map<string, StoredMessage & { projectId: string }>();
    const answers = new Map<string, (StoredMessage & { projectId: string })[]>();
    const missedNotes: (StoredMessage & { projectId: string })[] = [];
    for (const m of stored.values()) {
      const asked = /^@\S+ (soak-\d+) /.exec(m.text);
      if (m.senderType === "user" && asked) byTag.set(asked[1]!, m);
      if (m.senderType !== "agent") continue;
      if (m.text.startsWith("Missed while")) missedNotes.push(m);
      if (m.parentMessageId) answers.set(m.parentMessageId, [...(answers.get(m.parentMessageId) ?? []), m]);
    }
    // A mention the page seemed not to take but the service stored was sent
    // (its field emptied late); it counts, without a time.
    let unsent = 0;
    for (const m of notTaken) {
      if (byTag.has(m.tag)) {
        mentions.push(m);
        console.log(`team soak: ${m.tag} was sent after all`);
      } else unsent++;
    }
    let lost = 0;
    let doubled = 0;
    let misrouted = 0;
    let interrupted = 0;
    let noted = 0;
    const latencies: number[] = [];
    for (const m of mentions) {
      const asked = byTag.get(m.tag);
      const theirs = asked ? (answers.get(asked.id) ?? []) : [];
      const right = theirs.filter((r) => r.senderName === m.agent && r.projectId === m.projectId);
      if (theirs.length > right.length) {
        misrouted++;
        console.log(`team soak: ${m.tag} (@${m.agent}) misrouted: ${theirs.map((r) => `${r.senderName} in ${projectName(r.projectId)}`).join(", ")}`);
      }
      // A note of missed mentions answers every mention of its agent before it.
      const inNote = asked && missedNotes.some((n) => n.senderName === m.agent && n.projectId === m.projectId && n.createdAt >= asked.createdAt);
      if (right.length === 0 && inNote) noted++;
      else if (right.length === 0) {
        lost++;
        console.log(`team soak: ${m.tag} (@${m.agent} in ${projectName(m.projectId)}, ${m.via} by ${m.poster}) lost${asked ? "" : ": the mention itself was never stored"}`);
      }
      if (right.some((r) => r.text.startsWith("Interrupted:"))) interrupted++;
      if (right.length > 1) {
        doubled++;
        console.log(`team soak: ${m.tag} answered ${right.length} times`);
      }
      const painted = await pages.get(`${m.poster} ${m.projectId}`)!.evaluate((tag) => (window as unknown as { soakPainted: Record<string, number> }).soakPainted[tag], m.tag);
      if (painted !== undefined && !Number.isNaN(m.enter)) latencies.push(painted - m.enter);
    }
    const holds = await Promise.all([...pages.entries()].map(async ([key, page]) => `${key.split(" ")[0]}: ${((await page.evaluate(() => (window as unknown as { soakLongestHold: number }).soakLongestHold)) / 1000).toFixed(1)} s`));

    console.log(`team soak: ${kMinutes} min of mentions and ${kDrainSeconds} s to finish, ${mentions.length} mentions (${mentions.filter((m) => m.via === "api").length} through the API, ${bursts} moments with two or three at the same second)`);
    console.log(`team soak: lost ${lost}, doubled ${doubled}, misrouted ${misrouted}, not sent from a page ${unsent}; answered by an interrupted note ${interrupted}, by a missed note ${noted}`);
    console.log(`team soak: Bob's host came and went: ${comings.join("; ") || "never"} (${restarts} restarts; its memory figures span them)`);
    console.log(`team soak: longest a composer was held closed by one reply, per page: ${holds.join(", ")}`);
    console.log(`team soak: texts typed again because the field did not take them: ${retyped} (${retypedClosed} with the field closed when checked)`);
    console.log(`team soak: Enter to the reply's first line in the poster's page: p50 ${percentile(latencies, 50)} ms, p95 ${percentile(latencies, 95)} ms (${latencies.length} measured)`);
    hosts.forEach((h, i) => {
      const s = samples[i]!;
      const first = s[0]!;
      const last = s[s.length - 1]!;
      const hours = last.hours - first.hours;
      const cpuPerHour = hours > 0 ? (last.cpuSeconds - first.cpuSeconds) / hours : 0;
      const signed = (x: number): string => `${x >= 0 ? "+" : ""}${x.toFixed(1)}`;
      const perHour = hours > 0 ? (last.pssMb - first.pssMb) / hours : 0;
      const secondHalf = slope(s.slice(Math.floor(s.length / 2)).map((x) => ({ x: x.hours, y: x.pssMb })));
      const peak = Math.max(...s.map((x) => x.pssMb));
      console.log(
        `team soak: ${h.who.username.replace(/\d.*$/, "")}'s host: memory ${first.pssMb.toFixed(1)} → ${last.pssMb.toFixed(1)} MB PSS, peak ${peak.toFixed(1)} (${signed(perHour)} MB per hour, ${signed(secondHalf)} MB per hour over the second half); processor ${cpuPerHour.toFixed(0)} s per hour (${((cpuPerHour / 3600) * 100).toFixed(1)} % of one core)`,
      );
    });
  } finally {
    await setRewindCap(null).catch(() => {});
    for (const c of contexts) await c.close();
    for (const h of hosts) await h.close();
  }
});
