// Load on loopback: 50 ably clients on 10 project channels publish 10,000
// messages in all; every subscriber must receive every message of its
// channel. Prints delivery counts and publish-to-receive latency. The
// devserver runs in its own process so clients and server do not share a
// core's event loop.
import { spawn } from "node:child_process";
import { fileURLToPath } from "node:url";
import { dirname, join } from "node:path";
import * as Ably from "ably";
import { account, addMember, project, projectChannelName, type Account } from "../test/helpers.ts";

const kChannels = 10;
const kClientsPerChannel = 5;
const kTotalMessages = 10_000;
const kPerClient = kTotalMessages / (kChannels * kClientsPerChannel);
const kDeadlineMs = 120_000;

const root = join(dirname(fileURLToPath(import.meta.url)), "..");

async function startServerProcess(): Promise<{ base: string; host: string; port: number; stop: () => void }> {
  const child = spawn(process.execPath, ["--import", "tsx", join(root, "src/main.ts"), "--port", "0", "--quiet"], { cwd: root, stdio: ["ignore", "pipe", "inherit"] });
  const base = await new Promise<string>((resolve, reject) => {
    let out = "";
    child.stdout.on("data", (d: Buffer) => {
      out += d.toString();
      const m = /Tovanix devserver: (http:\/\/\S+)/.exec(out);
      if (m) resolve(m[1]);
    });
    child.once("exit", (code) => reject(new Error(`devserver exited with ${code}`)));
  });
  const url = new URL(base);
  return { base, host: url.hostname, port: Number(url.port), stop: () => child.kill("SIGTERM") };
}

function percentile(sorted: number[], p: number): number {
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

const server = await startServerProcess();
try {
  console.log(`devserver at ${server.base}; ${kChannels} channels x ${kClientsPerChannel} clients, ${kPerClient} messages each`);
  const owners: Account[] = [];
  const projectIds: string[] = [];
  for (let c = 0; c < kChannels; c++) {
    const owner = await account(server.base, "benchowner");
    owners.push(owner);
    projectIds.push(await project(server.base, owner, `Bench ${c}`));
  }
  const members: { who: Account; channel: number }[] = [];
  for (let c = 0; c < kChannels; c++) {
    members.push({ who: owners[c], channel: c });
    for (let k = 1; k < kClientsPerChannel; k++) {
      const who = await account(server.base, "benchmember");
      await addMember(server.base, owners[c], projectIds[c], who);
      members.push({ who, channel: c });
    }
  }

  const latencies: number[] = [];
  const received = new Array<number>(members.length).fill(0);
  const clients = members.map(({ who }, i) =>
    new Ably.Realtime({
      authUrl: `${server.base}/api/ably/token`,
      authMethod: "POST",
      authHeaders: { Authorization: `Bearer ${who.token}` },
      clientId: who.userId,
      endpoint: server.host,
      port: server.port,
      tls: false,
      useBinaryProtocol: i % 2 === 0,
      logLevel: 0,
    }),
  );
  const channels = clients.map((c, i) => c.channels.get(projectChannelName(projectIds[members[i].channel])));
  await Promise.all(
    channels.map((ch, i) =>
      ch.subscribe((m) => {
        received[i] += 1;
        latencies.push(performance.now() - (m.data as { t: number }).t);
      }),
    ),
  );

  const started = performance.now();
  let failed = 0;
  await Promise.all(
    channels.map(async (ch, i) => {
      for (let n = 0; n < kPerClient; n++) {
        await ch.publish("message", { t: performance.now(), from: i, n }).catch(() => void (failed += 1));
      }
    }),
  );
  const expected = kClientsPerChannel * kPerClient;
  while (received.some((r) => r < expected) && performance.now() - started < kDeadlineMs) {
    await new Promise((r) => setTimeout(r, 20));
  }
  const elapsed = performance.now() - started;
  const deliveries = received.reduce((a, b) => a + b, 0);
  const lost = members.length * expected - deliveries;
  latencies.sort((a, b) => a - b);

  console.log(`published: ${kTotalMessages - failed} of ${kTotalMessages} (${failed} refused)`);
  console.log(`deliveries: ${deliveries} of ${members.length * expected} expected; lost: ${lost}`);
  console.log(`elapsed: ${(elapsed / 1000).toFixed(2)} s; ${Math.round(kTotalMessages / (elapsed / 1000))} messages/s published`);
  console.log(`publish-to-receive latency: median ${percentile(latencies, 50).toFixed(2)} ms, p99 ${percentile(latencies, 99).toFixed(2)} ms, max ${latencies[latencies.length - 1].toFixed(2)} ms`);
  for (const c of clients) c.close();
  await new Promise((r) => setTimeout(r, 200));
  process.exitCode = lost === 0 && failed === 0 ? 0 : 1;
} finally {
  server.stop();
}
