// Client API keys end to end: a key stored with the keys dialog's request
// reaches the fake `claude` that the real host (`tovanix --headless`) runs for
// the project; a project without client keys runs with this machine's setup.
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterAll, beforeAll, expect, it, vi } from "vitest";
import type { HostIpc } from "../platform/hostIpc.ts";
import type { RealtimeChannel } from "../realtime/realtimeTypes.ts";
import { api, createProject, registerAccount, startDevserver, type Account, type RunningDevserver } from "./devserver.ts";
import { kFakeToolsDir, mergeModules, startHeadlessHost, type HeadlessHost } from "./headlessHost.ts";

const bridge = vi.hoisted(() => ({ ipc: null as HostIpc | null }));
vi.mock("../platform/hostIpc.ts", () => ({
  isDesktop: true,
  hostIpc: (): HostIpc => {
    if (!bridge.ipc) throw new Error("the host is not running");
    return bridge.ipc;
  },
}));

const loadPage = () =>
  Promise.all([
    import("../session/authStore.ts"),
    import("../platform/settingsStore.ts"),
    import("../platform/appSettings.ts"),
    import("../agents/runAgentTurn.ts"),
    import("../settings/ledger/ledgerApi.ts"),
  ]).then(mergeModules);

let server: RunningDevserver;
let host: HeadlessHost;
let page: Awaited<ReturnType<typeof loadPage>>;
let home: string;
let record: string;
let owner: Account;

// The turn publishes typing notices and chunks; nothing here listens.
const quietChannel = { name: "quiet", publish: () => Promise.resolve() } as unknown as RealtimeChannel;

beforeAll(async () => {
  server = await startDevserver();
  home = mkdtempSync(path.join(tmpdir(), "tovanix-client-keys-"));
  record = path.join(home, "record");
  mkdirSync(record);
  host = startHeadlessHost({
    PATH: `${kFakeToolsDir}:${process.env.PATH ?? ""}`,
    HOME: home,
    XDG_DATA_HOME: path.join(home, "data"),
    FAKE_SCENARIO: "ok",
    FAKE_RECORD_DIR: record,
    ANTHROPIC_API_KEY: "",
  });
  bridge.ipc = host.ipc;
  page = await loadPage();
  owner = await registerAccount(server.baseUrl, "agency");
  page.settingsStore.getState().setSettings({ ...page.defaultSettings(), apiBaseUrl: server.baseUrl, machineName: "contract-box" });
  page.authStore.getState().setAuth(owner.token, owner.userId, owner.username);
});

afterAll(async () => {
  await host?.stop();
  await server?.stop();
  if (home) rmSync(home, { recursive: true, force: true });
});

async function turn(projectId: string, n: number): Promise<string> {
  let done: (ok: boolean) => void = () => {};
  const finished = new Promise<boolean>((resolve) => (done = resolve));
  const asked = await api(server.baseUrl, owner.token, "POST", `/api/projects/${projectId}/messages`, { text: "@Helper hello" });
  await page.runAgentTurn({
    channel: quietChannel,
    projectId,
    agent: { projectId, name: "Client", projectDir: home, ablyChannelName: `tovanix:project:${projectId}`, agentName: "Helper", agentInstructions: "", agentProvider: "claude", capability: "standard" },
    agentName: "Helper",
    userId: owner.userId,
    prompt: "hello",
    answeredId: (asked.body.data as { id: string }).id,
    mode: "auto",
    attachments: [],
    onComplete: (ok) => done(ok),
  });
  expect(await finished).toBe(true);
  return readFileSync(path.join(record, `key${n}`), "utf8");
}

it("runs with the client key saved for the project, and with none elsewhere", async () => {
  const org = (await api(server.baseUrl, owner.token, "POST", "/api/orgs", { name: "Agency" })).body.org as { id: string };
  expect((await api(server.baseUrl, null, "POST", `/__devserver/orgs/${org.id}/billing`, { plan: "agency-starter" })).status).toBe(200);
  const client = await createProject(server.baseUrl, owner, "Client", org.id);
  const own = await createProject(server.baseUrl, owner, "Own work");

  expect(await page.updateClientApiKeys(client, { anthropic: "sk-ant-client-key" })).toEqual(["anthropic"]);
  expect(await turn(client, 0)).toBe("sk-ant-client-key");
  expect(await turn(own, 1)).toBe("");
  // Cleared, the client's project runs with this machine's setup again.
  await page.updateClientApiKeys(client, { anthropic: null });
  expect(await turn(client, 2)).toBe("");
  expect(host.stderr()).not.toContain("sk-ant-client-key");
});
