// A team's day, condensed (sizes in profile.ts; TOVANIX_SOAK_SIZE, "full" by
// default, and TOVANIX_SOAK_MINUTES): desktop programs, each with a home,
// display and keyring of its own, host the agents of a Team organization's
// projects, and the members mention them at random, from Chromium pages or
// through the REST API while listening with the realtime client library,
// some at the same second, some asking an agent to hand over to another.
// Hosts come and go as machines do: each leaves for longer than the channel's
// replay and comes back, and one is killed while an agent of its answers.
//
// Prints, per hour and in all, how many mentions were lost, answered twice or
// answered by the wrong agent or in the wrong project (an interrupted or a
// missed note counts as an answer, and is counted apart), the time from Enter
// to the reply's first line for the poster beside the agent's own time, each
// page's composer-closed share, each host's memory and processor time, the
// devserver's processor time and the channel messages per second at the peak.
// Asserts nothing about the figures.
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import type { BrowserContext } from "@playwright/test";
import { test } from "../../support/fixtures.ts";
import { account, call, type Account } from "../../support/service.ts";
import { desktopBinary, tempDir } from "../../support/desktop.ts";
import { desktopProcessTree, processUse } from "../../support/processTree.ts";
import { nodeMember, type NodeMember } from "../../support/nodeMember.ts";
import { setRewindCap, teamHost, teamProject, type HostedAgent, type StoredMessage, type TeamHost } from "../../support/team.ts";
import { pageMember, type PageMember } from "./pageMember.ts";
import { soakProfile } from "./profile.ts";
import { kFirstLine, soakAgent } from "./soakAgent.ts";
import { percentile, pooledSlope, share, signed, spread } from "./figures.ts";
import { takeTurnMarks, watchTurnMarks, type TurnMarks } from "./hostMarks.ts";
import { askCollection } from "./collection.ts";

const binary = desktopBinary();
test.skip(!binary, "the desktop test build (TOVANIX_DESKTOP_BIN) or WebKitWebDriver is missing");

const profile = soakProfile();
const kDrainSeconds = 60;
const kSampleEverySeconds = 120;
// A collection is asked in each page this often, this long before a sample.
const kSettleEveryMinutes = 10;
const kSettleSeconds = 100;
const kReadEverySeconds = 30;
const kPollMs = 100;
// The channel's replay, shortened so that an absence longer than it fits the
// run; the host stays away this much longer.
const kRewindCapMs = 20_000;
const kAwayExtraMs = 30_000;
// A host's memory grows while its pages fill; it is measured after this much of each life.
const kWarmUpMinutes = Math.min(30, profile.minutes / 4);

const sleep = (ms: number): Promise<void> => new Promise((r) => setTimeout(r, ms));
const pick = <T>(xs: readonly T[]): T => xs[Math.floor(Math.random() * xs.length)]!;
// How many processes' command lines hold the text (pgrep leaves itself out).
const processesWith = (text: string): number => {
  try {
    return execFileSync("pgrep", ["-f", text]).toString().trim().split("\n").filter(Boolean).length;
  } catch {
    return 0;
  }
};

interface Mention {
  tag: string;
  poster: string;
  projectId: string;
  agent: string;
  via: "page" | "api" | "chain";
  // Enter, the REST post or (for a hand-over) when it was stored; NaN when unknown.
  enter: number;
}

interface HostSample {
  at: number;
  life: number;
  pssMb: number;
  // The same by process: the program, its web process and its network process.
  pssMbBy: Record<string, number>;
  // Its own pages alone (anonymous and shared memory), which other programs
  // mapping the same libraries do not change.
  ownMb: number;
  cpuSeconds: number;
  // Taken a while after the page was asked to collect its garbage.
  settled: boolean;
}

type Stored = StoredMessage & { projectId: string };

test(`team soak (${profile.name}): ${profile.hosts} desktop hosts, ${profile.agents.length} agents, ${profile.members.length} members`, async ({ browser }) => {
  test.setTimeout((profile.minutes * 60 + kDrainSeconds + 1200) * 1000);
  const accounts = new Map<string, Account>();
  for (const name of profile.members) accounts.set(name, await account(name));
  const everyoneBut = (name: string): Account[] => [...accounts.entries()].filter(([n]) => n !== name).map(([, a]) => a);
  const owner = accounts.get(profile.members[0]!)!;
  const first = await teamProject(owner, everyoneBut(profile.members[0]!), profile.projects[0]!);
  const projectIds = [first.projectId];
  for (const name of profile.projects.slice(1)) {
    const created = await call(owner.token, "POST", "/api/projects", { name, orgId: first.orgId });
    const id = (created.body.project as { id: string }).id;
    for (const m of everyoneBut(profile.members[0]!)) await call(owner.token, "POST", `/api/projects/${id}/members`, { username: m.username, role: "member" });
    projectIds.push(id);
  }
  const projectName = (id: string): string => profile.projects[projectIds.indexOf(id)]!;
  // Per project: its agents, and the host of each.
  const agentsIn = projectIds.map((_, p) => profile.agents.filter((a) => a.projects.includes(p)));
  const soakDir = tempDir("tovanix-soak-");
  const agent = soakAgent(soakDir);

  const hosts: TeamHost[] = [];
  const contexts: BrowserContext[] = [];
  const nodes: NodeMember[] = [];
  try {
    for (let h = 0; h < profile.hosts; h++) {
      const name = profile.members[h]!;
      const who = accounts.get(name)!;
      const hosted: HostedAgent[] = profile.agents
        .filter((a) => a.host === h)
        .flatMap((a) => a.projects.map((p) => ({ projectId: projectIds[p]!, projectName: profile.projects[p]!, name: a.name, provider: "custom" as const, command: `'${agent.script}' ${a.name} {prompt}` })));
      const trusted = Object.fromEntries(projectIds.map((id) => [id, everyoneBut(name).map((m) => m.userId)]));
      // Each host's own log, to read when a figure needs explaining.
      hosts.push(await teamHost(binary!, who, hosted, { trusted, logFile: join(soakDir, `${name}-host.log`) }));
    }
    await Promise.all(hosts.map((h) => h.ready()));
    for (const h of hosts) await watchTurnMarks(h);

    const pages = new Map<string, PageMember>();
    for (const name of profile.pageMembers) {
      // The bench's proxy keeps pages on loopback without routing every request through the runner.
      const newWindow = async (): Promise<BrowserContext> => {
        const context = await browser.newContext();
        contexts.push(context);
        return context;
      };
      const projects = projectIds.map((id, p) => ({ id, agents: agentsIn[p]!.length }));
      pages.set(name, await pageMember(newWindow, name, accounts.get(name)!, projects, kFirstLine));
    }
    const nodeNames = profile.members.filter((n) => !profile.pageMembers.includes(n));
    const byNode = new Map<string, NodeMember>();
    for (const name of nodeNames) {
      const member = await nodeMember(accounts.get(name)!, projectIds, kFirstLine);
      nodes.push(member);
      byNode.set(name, member);
    }
    // Counts the channels' messages when no member listens from Node.
    if (nodes.length === 0) nodes.push(await nodeMember(accounts.get(profile.members[profile.members.length - 1]!)!, projectIds, kFirstLine));

    const mentions: Mention[] = [];
    // The hosts' turn marks, by the id of the message answered.
    const marks = new Map<string, TurnMarks>();
    const takeMarks = async (): Promise<void> => {
      for (const [h, host] of hosts.entries()) if (!down.has(h)) await takeTurnMarks(host, marks).catch(() => {});
    };
    const notTaken: Mention[] = [];
    const stored = new Map<string, Stored>();
    const readStored = async (): Promise<void> => {
      for (const projectId of projectIds) {
        const res = await call(owner.token, "GET", `/api/projects/${projectId}/messages?limit=200`);
        for (const m of (res.body.data as StoredMessage[] | undefined) ?? []) stored.set(m.id, { ...m, projectId });
      }
    };

    let counter = 0;
    const mention = (poster: string, p: number, text?: string, agentName?: string): Promise<void> => {
      const projectId = projectIds[p]!;
      const to = agentName ?? pick(agentsIn[p]!).name;
      const tag = `soak-${++counter}`;
      const others = agentsIn[p]!.filter((a) => a.name !== to);
      const handOver = text === undefined && others.length > 0 && Math.random() < profile.chainShare;
      const body = text ?? (handOver ? `@${to} ${tag} pass to ${pick(others).name}` : `@${to} ${tag} what is new?`);
      const page = pages.get(poster);
      const viaApi = !page || Math.random() < profile.pageApiShare;
      const record = (enter: number): void => void mentions.push({ tag, poster, projectId, agent: to, via: viaApi ? "api" : "page", enter });
      if (viaApi) {
        record(Date.now());
        return call(accounts.get(poster)!.token, "POST", `/api/projects/${projectId}/messages`, { text: body }).then((r) => {
          if (r.status !== 201) console.warn(`team soak: ${tag} through the API answered ${r.status}`);
        });
      }
      return page.post(projectId, body).then(record, (e: unknown) => {
        notTaken.push({ tag, poster, projectId, agent: to, via: "page", enter: Number.NaN });
        console.warn(`team soak: ${tag} from ${poster}'s page seemed not taken: ${e instanceof Error ? e.message : String(e)}`);
      });
    };

    // Hosts come and go: away past the replay, and killed mid-reply.
    await setRewindCap(kRewindCapMs);
    const down = new Set<number>();
    const lives = hosts.map(() => 0);
    const comings: string[] = [];
    const backAgain = async (h: number): Promise<void> => {
      await hosts[h]!.start();
      await hosts[h]!.ready();
      await watchTurnMarks(hosts[h]!);
      lives[h]!++;
      down.delete(h);
    };
    const hostName = (h: number): string => profile.members[h]!;
    // When each host was gone: a mention of one of its agents then waits for its return.
    const absences: { host: number; from: number; to: number }[] = [];
    const goAway = async (h: number): Promise<void> => {
      down.add(h);
      const left = Date.now();
      await takeTurnMarks(hosts[h]!, marks);
      await hosts[h]!.quit();
      await sleep(kRewindCapMs + kAwayExtraMs);
      await backAgain(h);
      absences.push({ host: h, from: left, to: Date.now() });
      comings.push(`${hostName(h)}'s host away ${Math.round((Date.now() - left) / 1000)} s`);
    };
    const crashMidReply = async (h: number): Promise<void> => {
      const victim = profile.agents.find((a) => a.host === h)!;
      const p = victim.projects[0]!;
      const tag = `soak-${counter + 1}`;
      const poster = profile.members.find((n) => n !== hostName(h))!;
      await mention(poster, p, `@${victim.name} ${tag} linger on this one`, victim.name);
      const watcher = [...pages.values()][0]!;
      const streamingNow = (): boolean => processesWith(`${agent.script} ${victim.name} `) > 0;
      const until = Date.now() + 60_000;
      while (!streamingNow() && Date.now() < until) await sleep(kPollMs);
      await sleep(2000);
      down.add(h);
      const killed = Date.now();
      await hosts[h]!.kill();
      let orphans = -1;
      while (Date.now() - killed < 5000) {
        orphans = processesWith(`${agent.script} ${victim.name} `);
        if (orphans === 0) break;
        await sleep(250);
      }
      // The reply ends in a member's page once its host is gone.
      let endedAfter = "never within 2 min";
      while (Date.now() - killed < 120_000) {
        if ((await watcher.painted(projectIds[p]!, tag)) !== undefined && !(await watcher.streaming(projectIds[p]!, `@${victim.name} ${tag}`))) {
          endedAfter = `${((Date.now() - killed) / 1000).toFixed(1)} s`;
          break;
        }
        await sleep(kPollMs * 5);
      }
      comings.push(`${hostName(h)}'s host killed mid-reply: the reply ended in ${watcher.name}'s page after ${endedAfter}, ${orphans} agent process(es) left 5 s after the kill`);
      await backAgain(h);
      absences.push({ host: h, from: killed, to: Date.now() });
    };

    // A host whose program ended by itself (a crash) is said in the figures and
    // started again, so that the run goes on and what was asked meanwhile is
    // answered on its return as after any absence.
    const inFlight: Promise<void>[] = [];
    const exits: string[] = [];
    const restartExited = (): void => {
      for (const [h, host] of hosts.entries()) {
        if (down.has(h)) continue;
        try {
          desktopProcessTree(host.session().display);
        } catch {
          down.add(h);
          const noticed = Date.now();
          exits.push(`${hostName(h)}'s host at ${((noticed - startedAt) / 60_000).toFixed(1)} min`);
          inFlight.push(
            host.close().then(async () => {
              await backAgain(h);
              // Gone since at most the last check.
              absences.push({ host: h, from: noticed - kReadEverySeconds * 1000, to: Date.now() });
            }),
          );
        }
      }
    };

    const startedAt = Date.now();
    const runMs = profile.minutes * 60_000;
    const moments = [...profile.away.map(([h, at]) => ({ at: startedAt + at * runMs, run: () => goAway(h) })), ...profile.crash.map(([h, at]) => ({ at: startedAt + at * runMs, run: () => crashMidReply(h) }))].sort((a, b) => a.at - b.at);
    // Every ten minutes each page is asked to collect its garbage a while before
    // a sample, so that sample shows what the page keeps rather than where its
    // collector's saw-tooth stood.
    const collectedAt = new Map<number, { life: number; at: number }>();
    const settled = (h: number): boolean => {
      const asked = collectedAt.get(h);
      return asked !== undefined && asked.life === lives[h] && Date.now() - asked.at >= (kSettleSeconds - 20) * 1000;
    };
    const sampleHosts = (): HostSample[] =>
      hosts.map((host, h) => {
        const use = down.has(h) ? [] : processUse(desktopProcessTree(host.session().display));
        const pssMbBy: Record<string, number> = {};
        for (const x of use) pssMbBy[x.name] = (pssMbBy[x.name] ?? 0) + x.proportionalKb / 1024;
        return { at: Date.now(), life: lives[h]!, settled: settled(h), pssMb: use.reduce((a, x) => a + x.proportionalKb, 0) / 1024, pssMbBy, ownMb: use.reduce((a, x) => a + x.ownKb, 0) / 1024, cpuSeconds: use.reduce((a, x) => a + x.cpuSeconds, 0) };
      });
    // The devserver runs in the test runner's process (its global set-up), the workers' parent.
    const devserverCpu = (): number => processUse([process.ppid])[0]?.cpuSeconds ?? 0;
    const samples: HostSample[][] = hosts.map(() => []);
    const askCollections = (): void => {
      for (const [h, host] of hosts.entries()) {
        if (down.has(h)) continue;
        collectedAt.set(h, { life: lives[h]!, at: Date.now() });
        inFlight.push(askCollection(host).catch((e: unknown) => console.warn(`team soak: ${hostName(h)}'s page not asked to collect: ${e instanceof Error ? e.message : String(e)}`)));
      }
    };
    const takeSamples = (): void =>
      sampleHosts().forEach((s, h) => {
        if (down.has(h)) return;
        samples[h]!.push(s);
        if (s.settled) collectedAt.delete(h);
      });
    takeSamples();
    const devserverAtStart = devserverCpu();

    // Mentions come at random moments; three in ten moments two or three members write at once.
    const perMoment = 1 - profile.burstShare + profile.burstShare * 2.5;
    const meanGapMs = (3_600_000 / profile.mentionsPerHour) * perMoment;
    const endAt = startedAt + runMs;
    let nextSample = startedAt + kSampleEverySeconds * 1000;
    let nextRead = startedAt + kReadEverySeconds * 1000;
    let nextCollection = startedAt + (kSettleEveryMinutes * 60 - kSettleSeconds) * 1000;
    let bursts = 0;
    while (Date.now() < endAt) {
      const burst = Math.random() < profile.burstShare;
      const posters = burst ? [...profile.members].sort(() => Math.random() - 0.5).slice(0, 2 + Math.floor(Math.random() * 2)) : [pick(profile.members)];
      if (burst) bursts++;
      for (const poster of posters) inFlight.push(mention(poster, Math.floor(Math.random() * projectIds.length)));
      const due = moments.findIndex((m) => m.at <= Date.now());
      if (due >= 0 && down.size === 0) inFlight.push(moments.splice(due, 1)[0]!.run());
      await sleep(meanGapMs * (0.4 + Math.random() * 1.2));
      if (Date.now() >= nextCollection) {
        askCollections();
        nextCollection += kSettleEveryMinutes * 60_000;
      }
      if (Date.now() >= nextSample) {
        restartExited();
        takeSamples();
        nextSample += kSampleEverySeconds * 1000;
      }
      if (Date.now() >= nextRead) {
        restartExited();
        await readStored();
        await takeMarks();
        nextRead += kReadEverySeconds * 1000;
      }
    }
    askCollections();
    await Promise.all(inFlight);
    await sleep(Math.max(kDrainSeconds, kSettleSeconds) * 1000);
    restartExited();
    await Promise.all(inFlight);
    await setRewindCap(null);
    takeSamples();
    await takeMarks();
    const devserverUsed = devserverCpu() - devserverAtStart;
    await readStored();

    // Each mention, and the agents' answers by the message they answer.
    const asked = new Map<string, Stored>();
    const answers = new Map<string, Stored[]>();
    const missedNotes: Stored[] = [];
    for (const m of stored.values()) {
      const byPerson = /^@\S+ (soak-\d+) /.exec(m.text);
      if (m.senderType === "user" && byPerson) asked.set(byPerson[1]!, m);
      if (m.senderType !== "agent") continue;
      if (m.text.startsWith("Missed while")) missedNotes.push(m);
      if (m.parentMessageId) answers.set(m.parentMessageId, [...(answers.get(m.parentMessageId) ?? []), m]);
      // A hand-over: the reply mentions the next agent with the tag's chain mark.
      const handOver = /@(\S+) (soak-\d+c) over to you/.exec(m.text);
      if (handOver) {
        asked.set(handOver[2]!, m);
        mentions.push({ tag: handOver[2]!, poster: m.senderName, projectId: m.projectId, agent: handOver[1]!, via: "chain", enter: Date.parse(m.createdAt) });
      }
    }
    // A mention the page seemed not to take but the service stored was sent
    // (its field emptied late); it counts, without a time.
    let unsent = 0;
    for (const m of notTaken) {
      if (asked.has(m.tag)) mentions.push(m);
      else unsent++;
    }

    const timings = agent.timings();
    interface Bucket {
      mentions: number;
      lost: number;
      doubled: number;
      misrouted: number;
      interrupted: number;
      noted: number;
      chains: number;
      firstLine: number[];
      // Enter to the first line for mentions made while the agent's host was away.
      afterReturn: number[];
      // Where the first line's time goes, stage by stage.
      stages: Map<string, number[]>;
    }
    const hourOf = (t: number): number => (Number.isNaN(t) ? 0 : Math.max(0, Math.floor((t - startedAt) / 3_600_000)));
    const buckets = new Map<number | "all", Bucket>();
    const bucket = (k: number | "all"): Bucket => {
      let b = buckets.get(k);
      if (!b) buckets.set(k, (b = { mentions: 0, lost: 0, doubled: 0, misrouted: 0, interrupted: 0, noted: 0, chains: 0, firstLine: [], afterReturn: [], stages: new Map() }));
      return b;
    };
    for (const m of mentions) {
      const question = asked.get(m.tag);
      const theirs = question ? (answers.get(question.id) ?? []) : [];
      const right = theirs.filter((r) => r.senderName === m.agent && r.projectId === m.projectId);
      const seen = m.via === "chain" || Number.isNaN(m.enter) ? undefined : pages.has(m.poster) ? await pages.get(m.poster)!.painted(m.projectId, m.tag) : byNode.get(m.poster)?.firstSeen(m.tag);
      const ran = timings.get(m.tag);
      // Made while its host was gone, or in the last seconds before (the host may not have seen it).
      const hostOfAgent = profile.agents.find((a) => a.name === m.agent)?.host;
      const away = absences.some((x) => x.host === hostOfAgent && m.enter >= x.from - 10_000 && m.enter <= x.to);
      for (const b of [bucket(hourOf(m.enter)), bucket("all")]) {
        b.mentions++;
        if (m.via === "chain") b.chains++;
        // An answer to another message of the same asker (a hand-over asks in the agent's reply) is misrouted.
        if (theirs.length > right.length) b.misrouted++;
        const inNote = question && missedNotes.some((n) => n.senderName === m.agent && n.projectId === m.projectId && n.createdAt >= question.createdAt);
        if (right.length === 0 && inNote) b.noted++;
        else if (right.length === 0) b.lost++;
        if (right.some((r) => r.text.startsWith("Interrupted:"))) b.interrupted++;
        if (right.length > 1) b.doubled++;
        if (seen !== undefined) (away ? b.afterReturn : b.firstLine).push(seen - m.enter);
        if (m.via !== "chain" && !away && question) {
          const turn = marks.get(question.id) ?? {};
          const stamped = nodes[0]!.firstStamped(m.tag);
          const storedAt = Date.parse(question.createdAt);
          const { arrived, inList } = pages.has(m.poster) ? await pages.get(m.poster)!.arrived(m.projectId, m.tag) : {};
          const way: [string, number | undefined, number | undefined][] = [
            ["stored", m.enter, storedAt],
            ["to the host's pipeline", storedAt, turn.start],
            ["to the run asked", turn.start, turn.run],
            ["to the agent's start", turn.run, ran?.started],
            ["the agent's own time to its first line", ran?.started, ran?.firstLine],
            ["to the host's page", ran?.firstLine, turn["first-chunk"]],
            ["to its publish", turn["first-chunk"], turn["first-publish"]],
            ["to the service", turn["first-publish"], stamped],
            ...((arrived === undefined
              ? [["to the poster", stamped, seen]]
              : [["to the poster's page", stamped, arrived], ["to its list", arrived, inList], ["to its paint", inList, seen]]) as [string, number | undefined, number | undefined][]),
          ];
          for (const [stage, from, to] of way) {
            if (from === undefined || to === undefined || Number.isNaN(from)) continue;
            if (!b.stages.has(stage)) b.stages.set(stage, []);
            b.stages.get(stage)!.push(to - from);
          }
        }
      }
      if (right.length === 0 && !missedNotes.some((n) => n.senderName === m.agent && n.projectId === m.projectId)) {
        console.log(`team soak: ${m.tag} (@${m.agent} in ${projectName(m.projectId)}, ${m.via} by ${m.poster}) lost${question ? "" : ": the mention itself was never stored"}`);
      }
      if (theirs.length > right.length) console.log(`team soak: ${m.tag} (@${m.agent}) misrouted: ${theirs.map((r) => `${r.senderName} in ${projectName(r.projectId)}`).join(", ")}`);
      if (right.length > 1) console.log(`team soak: ${m.tag} answered ${right.length} times`);
    }

    const say = (text: string): void => console.log(`team soak: ${text}`);
    say(`${profile.name} size, ${profile.minutes} min of mentions and ${kDrainSeconds} s to finish; ${profile.hosts} hosts, ${profile.agents.length} agents in ${projectIds.length} projects, ${profile.members.length} members (${pages.size} in pages, ${byNode.size} from Node); ${bursts} moments with two or three members at once`);
    for (const [k, b] of [...buckets.entries()].sort(([a], [c]) => (a === "all" ? 1 : c === "all" ? -1 : a - c))) {
      const label = k === "all" ? "in all" : `hour ${k + 1}`;
      say(`${label}: ${b.mentions} mentions (${b.chains} hand-overs between agents): lost ${b.lost}, doubled ${b.doubled}, misrouted ${b.misrouted}; answered by an interrupted note ${b.interrupted}, by a missed note ${b.noted}`);
      say(`${label}: Enter or post to the reply's first line for the poster: ${spread(b.firstLine)}; for mentions made while the agent's host was away ${spread(b.afterReturn)}`);
      const at = (xs: number[], p: number): string => `${Math.round(percentile(xs, p) ?? Number.NaN)}`;
      say(`${label}:   where it goes, p50/p95 ms: ${[...b.stages.entries()].map(([stage, xs]) => `${stage} ${at(xs, 50)}/${at(xs, 95)}`).join("; ")}`);
    }
    const retyped = [...pages.values()].reduce((a, p) => ({ all: a.all + p.retyped.all, closed: a.closed + p.retyped.closed }), { all: 0, closed: 0 });
    say(`mentions not sent from a page ${unsent}; texts typed again because the field did not take them ${retyped.all} (${retyped.closed} with the field closed when looked at)`);
    say(`hosts came and went: ${comings.join("; ") || "never"}`);
    say(`hosts that ended by themselves (started again): ${exits.join("; ") || "none"}`);
    for (const page of pages.values()) {
      const c = await page.composer();
      say(`${page.name}'s pages, composer closed by streaming replies: ${c.map((x) => `${projectName(x.projectId)} ${share(x.closedShare)} (longest ${(x.longestHoldMs / 1000).toFixed(1)} s)`).join(", ")}`);
      const pace = await page.pace();
      say(`${page.name}'s pages, tasks over 50 ms and waits for a frame: ${pace.map((x) => `${projectName(x.projectId)} ${x.longTasks.length} tasks (longest ${Math.round(Math.max(0, ...x.longTasks))} ms), frame ${spread(x.frameWaits)}`).join("; ")}`);
    }
    const hoursRun = (Date.now() - startedAt) / 3_600_000;
    hosts.forEach((_, h) => {
      const s = samples[h]!;
      const at = (minutes: number): HostSample => s.reduce((best, x) => (Math.abs(x.at - startedAt - minutes * 60_000) < Math.abs(best.at - startedAt - minutes * 60_000) ? x : best));
      // Each life's samples after its warm-up, sharing one slope.
      const lifeStarts = new Map<number, number>();
      for (const x of s) if (!lifeStarts.has(x.life)) lifeStarts.set(x.life, x.at);
      const afterWarmUp = (of: (x: HostSample) => number, which: (x: HostSample) => boolean = () => true): { x: number; y: number }[][] =>
        [...lifeStarts.entries()].map(([life, from]) => s.filter((x) => x.life === life && x.at - from >= kWarmUpMinutes * 60_000 && which(x)).map((x) => ({ x: x.at / 3_600_000, y: of(x) })));
      const growth = (of: (x: HostSample) => number): number => pooledSlope(afterWarmUp(of));
      // The same through the samples taken after a collection was asked.
      const settledGrowth = pooledSlope(afterWarmUp((x) => x.pssMb, (x) => x.settled));
      const settledCount = s.filter((x) => x.settled).length;
      const byProcess = Object.keys(s[s.length - 1]!.pssMbBy)
        .map((name) => `${name} ${signed(growth((x) => x.pssMbBy[name] ?? 0))}`)
        .join(", ");
      const cpu = [...lifeStarts.keys()].reduce((a, life) => {
        const of = s.filter((x) => x.life === life);
        return a + of[of.length - 1]!.cpuSeconds;
      }, 0);
      // The samples themselves, every ten minutes of each life: a step and a slope give the same growth.
      const lives = [...lifeStarts.entries()].map(([life, from]) => {
        const of = s.filter((x) => x.life === life && Math.round((x.at - from) / 60_000) % 10 === 0);
        return `from minute ${Math.round((from - startedAt) / 60_000)}: ${of.map((x) => `${x.pssMb.toFixed(1)} (own ${x.ownMb.toFixed(1)})`).join(", ")}`;
      });
      say(`${hostName(h)}'s host, its memory every 10 min of each life, MB PSS: ${lives.join("; ")}`);
      say(
        `${hostName(h)}'s host: memory ${s[0]!.pssMb.toFixed(1)} MB PSS at start, ${at(kWarmUpMinutes).pssMb.toFixed(1)} after ${kWarmUpMinutes} min, ${s[s.length - 1]!.pssMb.toFixed(1)} at the end; ${signed(growth((x) => x.pssMb))} MB per hour after the first ${kWarmUpMinutes} min of each of its ${lifeStarts.size} lives (${byProcess}), ${signed(settledGrowth)} through the ${settledCount} samples taken after a collection was asked, its own memory alone ${signed(growth((x) => x.ownMb))}; processor ${(cpu / hoursRun).toFixed(0)} s per hour (${share(cpu / hoursRun / 3600)} of one core)`,
      );
    });
    say(`the hosts' own logs: ${soakDir}`);
    say(`devserver: processor ${(devserverUsed / hoursRun).toFixed(0)} s per hour (${share(devserverUsed / hoursRun / 3600)} of one core)`);
    const counts = nodes[0]!.perSecond;
    let peak10 = 0;
    for (const t of counts.keys()) {
      let sum = 0;
      for (let i = 0; i < 10; i++) sum += counts.get(t + i) ?? 0;
      peak10 = Math.max(peak10, sum / 10);
    }
    const perSecond = [...counts.values()];
    say(`realtime messages on the projects' channels at the peak: ${Math.max(0, ...perSecond)} in one second, ${peak10.toFixed(1)} per second over ten; each reaches every one of the ${profile.members.length + profile.hosts} clients present`);
  } finally {
    await setRewindCap(null).catch(() => {});
    for (const n of nodes) n.close();
    for (const c of contexts) await c.close();
    for (const h of hosts) await h.close();
  }
});
