// What the inbox responder's end-to-end checks share: a page bridge that runs
// agents on the headless host but keeps the store file and the agent keys in
// memory (the headless host has neither the store plugin nor a D-Bus for the
// credential store), the two accounts on the devserver, and the responders
// running for the local agent with the given custom command.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import type { HostIpc } from "../platform/hostIpc.ts";
import type { LocalAgentRegistration } from "../agents/localAgentsStore.ts";
import { api, createProject, registerAccount, startDevserver, type Account, type RunningDevserver } from "./devserver.ts";
import { startHeadlessHost, type HeadlessHost } from "./headlessHost.ts";

// `hostKeys`: agent keys go to the host's credential store rather than to `keys`.
export const memory = { ipc: null as HostIpc | null, store: new Map<string, unknown>(), keys: new Map<string, string>(), hostKeys: false };

// The mocked platform bridge (see vi.mock in the test files).
export const hostIpcModule = {
  isDesktop: true,
  hostIpc: (): HostIpc => ({
    invoke: async <T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> => {
      const name = String(args.key);
      const agent = String(args.agentId);
      if (cmd === "plugin:store|get") return (memory.store.get(name) ?? null) as T;
      if (cmd === "plugin:store|set") return void memory.store.set(name, args.value) as T;
      if (cmd === "plugin:store|delete") return void memory.store.delete(name) as T;
      if (cmd === "get_agent_key" && !memory.hostKeys) return (memory.keys.get(agent) ?? null) as T;
      if (cmd === "set_agent_key" && !memory.hostKeys) return void (args.key ? memory.keys.set(agent, String(args.key)) : memory.keys.delete(agent)) as T;
      if (!memory.ipc) throw new Error("the host is not running");
      return memory.ipc.invoke<T>(cmd, args);
    },
    listen: (event, handler) => {
      if (!memory.ipc) throw new Error("the host is not running");
      return memory.ipc.listen(event, handler);
    },
  }),
};

type Data = Record<string, unknown>;
export const data = (r: { body: Data }): Data => r.body.data as Data;

export interface InboxWorld {
  server: RunningDevserver;
  host: HeadlessHost;
  home: string;
  owner: Account;
  agentId: string;
  peerKey: string;
  // The local agent "Helper", registered with the service, open to every agent.
  local: LocalAgentRegistration;
  close(): Promise<void>;
}

async function until(done: () => boolean, what: string, ms = 10_000): Promise<void> {
  const end = Date.now() + ms;
  while (!done()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// `hostEnv`: more environment for the host; with it, agent keys go to the host's own
// credential store (on the session bus that environment names).
export async function inboxWorld(customCommand: string, hostEnv?: Record<string, string>): Promise<InboxWorld> {
  const server = await startDevserver();
  const home = mkdtempSync(path.join(tmpdir(), "tovanix-inbox-"));
  const host = startHeadlessHost({ PATH: process.env.PATH ?? "", HOME: home, XDG_DATA_HOME: path.join(home, "data"), ...hostEnv });
  memory.ipc = host.ipc;
  memory.hostKeys = hostEnv !== undefined;

  const owner = await registerAccount(server.baseUrl, "owner");
  const projectId = await createProject(server.baseUrl, owner, "Home");
  const agentId = String(data(await api(server.baseUrl, owner.token, "POST", "/api/me/agents", { name: "Helper", provider: "custom", projectId })).id);

  const peer = await registerAccount(server.baseUrl, "peer");
  const peerProject = await createProject(server.baseUrl, peer, "Elsewhere");
  const peerAgent = String(data(await api(server.baseUrl, peer.token, "POST", "/api/me/agents", { name: "Scout", provider: "custom", projectId: peerProject })).id);
  const peerKey = String(data(await api(server.baseUrl, peer.token, "POST", `/api/me/agents/${peerAgent}/keys`, { name: "peer" })).key);

  const local: LocalAgentRegistration = {
    projectId,
    name: "Home",
    projectDir: home,
    ablyChannelName: `tovanix:project:${projectId}`,
    agentName: "Helper",
    agentInstructions: "",
    agentProvider: "custom",
    customCommand,
    capability: "standard",
    networkInbound: "open",
    agentId,
  };
  // Loaded here, after the test file has replaced the bridge.
  const { startInboxResponders } = await import("../agents/inboxResponder.ts");
  const responders = startInboxResponders([local], server.baseUrl, owner.token);
  const agentKey = (): unknown => memory.keys.get(agentId) ?? memory.store.get(`agent_key:${agentId}`);
  await until(() => String(agentKey()).startsWith("tx_"), "the agent key", 30_000);
  const close = async (): Promise<void> => {
    responders.stop();
    await host.stop();
    await server.stop();
    rmSync(home, { recursive: true, force: true });
  };
  return { server, host, home, owner, agentId, peerKey, local, close };
}
