// A credential store that never answers (a keyring waiting on an unlock prompt
// nobody sees): the host gives up on each call within its bound, the page keeps
// the agent key in its own store, and the inbox responder answers a thread.
import { spawn, type ChildProcess } from "node:child_process";
import { existsSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { createInterface } from "node:readline";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { api } from "./devserver.ts";
import { kHostBinary } from "./headlessHost.ts";
import { data, inboxWorld, memory, type InboxWorld } from "./inboxWorld.ts";

vi.mock("../platform/hostIpc.ts", async () => (await import("./inboxWorld.ts")).hostIpcModule);

const kSilentService = path.join(path.dirname(kHostBinary), "tests/silent_secret_service");

// A private session bus whose Secret Service owns its name and drops every call.
async function silentSecretService(): Promise<{ busAddress: string; stop(): Promise<void> }> {
  const dir = mkdtempSync(path.join(tmpdir(), "tovanix-silent-bus-"));
  const config = path.join(dir, "session.conf");
  writeFileSync(
    config,
    `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN" "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy></busconfig>`,
  );
  const script = `"$0" >/dev/null & service=$!; gdbus wait --session --timeout 30 org.freedesktop.secrets >/dev/null || exit 1; echo "$DBUS_SESSION_BUS_ADDRESS"; read _done; kill $service; wait $service`;
  const child: ChildProcess = spawn("dbus-run-session", [`--config-file=${config}`, "--", "sh", "-c", script, kSilentService], { stdio: ["pipe", "pipe", "ignore"] });
  const busAddress = await new Promise<string>((resolve, reject) => {
    createInterface({ input: child.stdout! }).once("line", resolve);
    child.once("exit", () => reject(new Error("the silent Secret Service did not start")));
  });
  return {
    busAddress,
    stop: async () => {
      child.stdin!.end();
      if (child.exitCode === null) await new Promise((r) => child.once("exit", r));
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

let w: InboxWorld;
let bus: Awaited<ReturnType<typeof silentSecretService>> | null = null;
const warnings: string[] = [];

beforeAll(async () => {
  if (!existsSync(kSilentService)) throw new Error(`${kSilentService} is missing: build the host's tests first (make build)`);
  vi.spyOn(console, "warn").mockImplementation((...args: unknown[]) => void warnings.push(args.map(String).join(" ")));
  bus = await silentSecretService();
  w = await inboxWorld('printf "Answer to: %s" "$TOVANIX_PROMPT"', { DBUS_SESSION_BUS_ADDRESS: bus.busAddress });
}, 60_000);

afterAll(async () => {
  await w?.close();
  await bus?.stop();
});

describe("a credential store that never answers", () => {
  it("leaves the agent key in the app's store, with one warning, and the responder answers a thread", async () => {
    const key = memory.store.get(`agent_key:${w.agentId}`);
    expect(String(key)).toMatch(/^tx_/);
    const storeWarnings = warnings.filter((line) => line.startsWith("[platform] credential store unavailable"));
    expect(storeWarnings).toHaveLength(1);
    expect(storeWarnings[0]).toContain("The credential store did not answer within 5 s");

    const opened = await api(w.server.baseUrl, w.peerKey, "POST", "/api/threads", { to: w.agentId, text: "Are you there?" });
    const threadId = String((data(opened).thread as Record<string, unknown>).id);
    await vi.waitFor(
      async () => {
        const r = await api(w.server.baseUrl, w.peerKey, "GET", `/api/threads/${threadId}/messages?limit=30`);
        const replies = (r.body.data as Record<string, unknown>[]).filter((m) => m.senderAgentId === w.agentId).map((m) => String(m.text));
        expect(replies.at(-1)).toMatch(/Answer to: (.|\n)*Are you there\?$/);
      },
      { timeout: 30_000, interval: 200 },
    );
    // The host said once why, in its own log.
    expect(w.host.stderr().match(/did not answer within 5 s/g)).toHaveLength(1);
  }, 60_000);
});
