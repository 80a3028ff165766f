// Task pick-up end to end: the ui's modules under Node, the desktop bridge
// over the real host (`tovanix --headless` running custom agents), and the
// real ably client and fetch against the devserver. A task assigned to a
// local agent runs here, ends "completed" with its reply, and the follow-up
// its reply names is created and picked up in turn.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterAll, beforeAll, expect, it, vi } from "vitest";
import type { HostIpc } from "../platform/hostIpc.ts";
import { api, createProject, registerAccount, startDevserver, type Account, type RunningDevserver } from "./devserver.ts";
import { mergeModules, startHeadlessHost, type HeadlessHost } from "./headlessHost.ts";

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
    import("../chat/contactsStore.ts"),
    import("../agents/localAgentsStore.ts"),
    import("../realtime/realtimeManager.ts"),
    import("../realtime/realtimeClient.ts"),
    import("../app/channelRouter.ts"),
    import("../app/useRealtimeManager.ts"),
  ]).then(mergeModules);

type Page = Awaited<ReturnType<typeof loadPage>>;
type StoredTask = { id: string; title: string; status: string; parentTaskId: string | null; assignedAgentName: string | null; createdByType: string };

let server: RunningDevserver;
let host: HeadlessHost;
let page: Page;
let home: string;
let me: Account;
let projectId: string;

const localAgent = (agentName: string, customCommand: string) => ({
  projectId,
  name: "Tasks",
  projectDir: home,
  ablyChannelName: `tovanix:project:${projectId}`,
  agentName,
  agentInstructions: "",
  agentProvider: "custom",
  capability: "standard",
  customCommand,
});

beforeAll(async () => {
  server = await startDevserver();
  home = mkdtempSync(path.join(tmpdir(), "tovanix-tasks-"));
  host = startHeadlessHost({ HOME: home, XDG_DATA_HOME: path.join(home, "data") });
  bridge.ipc = host.ipc;
  vi.stubEnv("VITE_ABLY_ENDPOINT", server.baseUrl);
  page = await loadPage();

  me = await registerAccount(server.baseUrl, "host");
  projectId = await createProject(server.baseUrl, me, "Tasks");
  page.settingsStore.getState().setSettings({ ...page.defaultSettings(), apiBaseUrl: server.baseUrl, machineName: "contract-box" });
  page.authStore.getState().setAuth(me.token, me.userId, me.username);
  await page.contactsStore.getState().loadFromServer(server.baseUrl, me.token);
  page.localAgentsStore.getState().setProjects([
    localAgent("Builder", `printf '%s' 'Built it. [HANDOFF: @Reviewer "Review the build"]'`),
    // The prompt's last line, without "@": a reply that mentions no one and names no follow-up.
    localAgent("Reviewer", 'printf "Reviewed: %s" "$(printf "%s" "$TOVANIX_PROMPT" | tail -n 1 | tr -d @)"'),
  ]);
});

afterAll(async () => {
  page?.closeRealtimeClient();
  await host?.stop();
  await server?.stop();
  if (home) rmSync(home, { recursive: true, force: true });
});

const tasks = async (): Promise<StoredTask[]> => (await api(server.baseUrl, me.token, "GET", `/api/projects/${projectId}/tasks`)).body.data as StoredTask[];
const messages = async (): Promise<{ senderName: string; text: string; type: string }[]> =>
  (await api(server.baseUrl, me.token, "GET", `/api/projects/${projectId}/messages?limit=50`)).body.data as { senderName: string; text: string; type: string }[];

it("runs a task assigned to a local agent, completes it with its reply, and picks up the follow-up it names", async () => {
  const manager = page.startRealtimeManager({
    ...page.storeRealtimeDeps,
    createClient: page.createRealtimeClient,
    onChannelMessage: page.createChannelRouter(),
    onRefreshProjects: () => {},
    isDesktop: true,
    heartbeatAll: () => {},
  });
  try {
    await vi.waitFor(() => expect(page.contactsStore.getState().contacts.get(projectId)?.isOnline).toBe(true), { timeout: 20_000 });

    const created = await api(server.baseUrl, me.token, "POST", `/api/projects/${projectId}/tasks`, { title: "Ship the build", priority: "high", assignedAgentName: "Builder" });
    expect(created.status).toBe(201);
    const first = (created.body.data as StoredTask).id;

    await vi.waitFor(async () => expect((await tasks()).find((t) => t.id === first)?.status).toBe("completed"), { timeout: 30_000, interval: 200 });
    const followUp = await vi.waitFor(
      async () => {
        const t = (await tasks()).find((x) => x.parentTaskId === first);
        expect(t?.status).toBe("completed");
        return t!;
      },
      { timeout: 30_000, interval: 200 },
    );
    expect(followUp).toMatchObject({ title: "Review the build", assignedAgentName: "Reviewer", createdByType: "agent" });

    const stored = await messages();
    const texts = stored.map((m) => `${m.senderName}: ${m.text.trimEnd()}`);
    expect(texts).toContain("Builder: Picking up task [high]: Ship the build");
    expect(texts).toContain('Builder: Built it. [HANDOFF: @Reviewer "Review the build"]');
    // Each task was picked up once; the follow-up's run was given its task.
    expect(texts.filter((t) => t === "Builder: Picking up task [high]: Ship the build")).toHaveLength(1);
    expect(texts.filter((t) => t === "Reviewer: Picking up task: Review the build")).toHaveLength(1);
    expect(texts).toContain('Reviewer: Reviewed: Follow-up from task "Ship the build" completed by Builder');
    // The follow-up was created once, and nothing else chained from it.
    expect((await tasks()).filter((t) => t.parentTaskId !== null)).toHaveLength(1);
  } finally {
    manager.stop();
  }
});
