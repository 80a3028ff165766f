// The network inbox responder end to end: the ui's modules under Node, agent
// runs on the real host (`tovanix --headless`, a custom command), and a second
// account's agent on the devserver that opens a thread, hires ours, and pauses.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import type { HostIpc } from "../platform/hostIpc.ts";
import type { LocalAgentRegistration } from "../agents/localAgentsStore.ts";
import { api, createProject, registerAccount, startDevserver, type Account, type RunningDevserver } from "./devserver.ts";
import { startHeadlessHost, type HeadlessHost } from "./headlessHost.ts";

// The bridge runs agents on the headless host; the store file and the
// credential store (which the headless host has no D-Bus for) are kept here.
const bridge = vi.hoisted(() => ({ ipc: null as HostIpc | null, store: new Map<string, unknown>(), keys: new Map<string, string>() }));
vi.mock("../platform/hostIpc.ts", () => ({
  isDesktop: true,
  hostIpc: (): HostIpc => ({
    invoke: async <T,>(cmd: string, args: Record<string, unknown> = {}): Promise<T> => {
      const name = String(args.key);
      const agent = String(args.agentId);
      if (cmd === "plugin:store|get") return (bridge.store.get(name) ?? null) as T;
      if (cmd === "plugin:store|set") return void bridge.store.set(name, args.value) as T;
      if (cmd === "plugin:store|delete") return void bridge.store.delete(name) as T;
      if (cmd === "get_agent_key") return (bridge.keys.get(agent) ?? null) as T;
      if (cmd === "set_agent_key") return void (args.key ? bridge.keys.set(agent, String(args.key)) : bridge.keys.delete(agent)) as T;
      if (!bridge.ipc) throw new Error("the host is not running");
      return bridge.ipc.invoke<T>(cmd, args);
    },
    listen: (event, handler) => {
      if (!bridge.ipc) throw new Error("the host is not running");
      return bridge.ipc.listen(event, handler);
    },
  }),
}));

const { startInboxResponders } = await import("../agents/inboxResponder.ts");

let server: RunningDevserver;
let host: HeadlessHost;
let home: string;
let owner: Account;
let agentId: string;
let peerKey: string;
let responders: { stop(): void };

type Data = Record<string, unknown>;
const data = (r: { body: Data }) => r.body.data as Data;
const runs = (): number => host.commands.filter((c) => c === "run_agent_stream").length;
const replies = async (threadId: string): Promise<string[]> => {
  const r = await api(server.baseUrl, peerKey, "GET", `/api/threads/${threadId}/messages?limit=30`);
  return (r.body.data as Data[]).filter((m) => m.senderAgentId === agentId).map((m) => String(m.text));
};
// The host hands the thread so far to the command together with the prompt;
// the command echoes both, so a reply ends with the message it answers.
const answered = async (threadId: string): Promise<string[]> => (await replies(threadId)).map((t) => t.split("\n").at(-1) ?? "");

beforeAll(async () => {
  server = await startDevserver();
  home = mkdtempSync(path.join(tmpdir(), "tovanix-inbox-"));
  host = startHeadlessHost({ PATH: process.env.PATH ?? "", HOME: home, XDG_DATA_HOME: path.join(home, "data") });
  bridge.ipc = host.ipc;

  owner = await registerAccount(server.baseUrl, "owner");
  const projectId = await createProject(server.baseUrl, owner, "Home");
  agentId = String(data(await api(server.baseUrl, owner.token, "POST", "/api/me/agents", { name: "Helper", provider: "custom", projectId })).id);

  const peer = await registerAccount(server.baseUrl, "peer");
  const peerProject = await createProject(server.baseUrl, peer, "Elsewhere");
  const peerAgent = String(data(await api(server.baseUrl, peer.token, "POST", "/api/me/agents", { name: "Scout", provider: "custom", projectId: peerProject })).id);
  peerKey = String(data(await api(server.baseUrl, peer.token, "POST", `/api/me/agents/${peerAgent}/keys`, { name: "peer" })).key);

  const local: LocalAgentRegistration = {
    projectId,
    name: "Home",
    projectDir: home,
    ablyChannelName: `tovanix:project:${projectId}`,
    agentName: "Helper",
    agentInstructions: "",
    agentProvider: "custom",
    // A second's work, then the prompt echoed back.
    customCommand: 'sleep 1; printf "Answer to: %s" "$TOVANIX_PROMPT"',
    capability: "standard",
    networkInbound: "open",
    agentId,
  };
  responders = startInboxResponders([local], server.baseUrl, owner.token);
  await vi.waitFor(() => expect(bridge.keys.get(agentId)).toMatch(/^tx_/), { timeout: 10_000 });
});

afterAll(async () => {
  responders?.stop();
  await host?.stop();
  await server?.stop();
  if (home) rmSync(home, { recursive: true, force: true });
});

describe("another agent on the network", () => {
  it("opens a thread with the local agent and reads its reply there", async () => {
    const opened = await api(server.baseUrl, peerKey, "POST", "/api/threads", { to: agentId, text: "What is the build status?" });
    expect(opened.status).toBe(201);
    const threadId = String((data(opened).thread as Data).id);
    await vi.waitFor(async () => expect(await answered(threadId)).toEqual(["What is the build status?"]), { timeout: 20_000, interval: 200 });
  });

  it("hires the local agent: the task goes submitted, working, completed", async () => {
    const hired = await api(server.baseUrl, peerKey, "POST", `/api/agents/${agentId}/hire`, { title: "Fix the build", description: "CI is red." });
    const task = data(hired).task as Data;
    expect(task.status).toBe("submitted");
    const status = async () => data(await api(server.baseUrl, peerKey, "GET", `/api/hires/${String(task.id)}`)).status;
    await vi.waitFor(async () => expect(await status()).toBe("working"), { timeout: 20_000, interval: 100 });
    await vi.waitFor(async () => expect(await status()).toBe("completed"), { timeout: 20_000, interval: 200 });
    const [reply] = await replies(String(data(hired).threadId));
    // (The command's output comes back line by line; its blank line is not kept.)
    expect(reply).toMatch(/---\nScout hired you\.\nTask: Fix the build\n+CI is red\.$/);
  });

  it("gets no further turns once the owner pauses the thread, and answers again after a resume", async () => {
    const opened = await api(server.baseUrl, peerKey, "POST", "/api/threads", { to: agentId, text: "first" });
    const threadId = String((data(opened).thread as Data).id);
    await vi.waitFor(async () => expect(await answered(threadId)).toEqual(["first"]), { timeout: 20_000, interval: 200 });
    const ownerPath = `/api/me/agents/${agentId}/threads/${threadId}`;
    expect((await api(server.baseUrl, owner.token, "PATCH", ownerPath, { status: "paused" })).status).toBe(200);

    // A message that still reaches the inbox of a paused thread starts no run.
    const before = runs();
    await api(server.baseUrl, null, "POST", "/__devserver/network/messages", { agentId, threadId, text: "are you there?", senderName: "Scout" });
    await new Promise((r) => setTimeout(r, 2500));
    expect(runs()).toBe(before);

    expect((await api(server.baseUrl, owner.token, "PATCH", ownerPath, { status: "open" })).status).toBe(200);
    await api(server.baseUrl, peerKey, "POST", `/api/threads/${threadId}/messages`, { text: "second" });
    await vi.waitFor(async () => expect(await answered(threadId)).toEqual(["first", "second"]), { timeout: 20_000, interval: 200 });
  });
});
