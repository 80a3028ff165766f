// The agent pipeline end to end: the ui's modules under Node, the desktop
// bridge over the real host (`tovanix --headless` running the fake `claude`),
// and the real ably client and fetch against the devserver.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import * as Ably from "ably";
import type { HostIpc } from "../platform/hostIpc.ts";
import type { ChannelMessage } from "../chat/chatTypes.ts";
import { endpointOptions } from "../realtime/ablyOptions.ts";
import { addMember, api, createProject, registerAccount, startDevserver, type Account, type RunningDevserver } from "./devserver.ts";
import { kFakeToolsDir, mergeModules, startHeadlessHost, type HeadlessHost } from "./headlessHost.ts";

// The page's bridge is the headless host, set before the modules run.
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
    import("../chat/messagesStore.ts"),
    import("../agents/localAgentsStore.ts"),
    import("../agents/trustStore.ts"),
    import("../agents/answeredMessages.ts"),
    import("../realtime/realtimeManager.ts"),
    import("../realtime/realtimeClient.ts"),
    import("../app/channelRouter.ts"),
    import("../app/useRealtimeManager.ts"),
  ]).then(mergeModules);

type Page = Awaited<ReturnType<typeof loadPage>>;

let server: RunningDevserver;
let host: HeadlessHost;
let page: Page;
let home: string;
let hosting: Account;
let teammate: Account;
let projectId: string;
let other: Ably.Realtime;
// What the teammate's client receives on the project channel.
const seen: Array<{ clientId: string | undefined; data: ChannelMessage }> = [];
const runs = () => host.commands.filter((c) => c === "run_agent_stream").length;

function startManager(): { stop(): void } {
  return page.startRealtimeManager({
    ...page.storeRealtimeDeps,
    createClient: page.createRealtimeClient,
    onChannelMessage: page.createChannelRouter(),
    onRefreshProjects: () => {},
    isDesktop: true,
    heartbeatAll: () => {},
  });
}

beforeAll(async () => {
  server = await startDevserver();
  home = mkdtempSync(path.join(tmpdir(), "tovanix-contract-"));
  host = startHeadlessHost({
    PATH: `${kFakeToolsDir}:${process.env.PATH ?? ""}`,
    HOME: home,
    XDG_DATA_HOME: path.join(home, "data"),
    FAKE_SCENARIO: "ok",
  });
  bridge.ipc = host.ipc;
  vi.stubEnv("VITE_ABLY_ENDPOINT", server.baseUrl);
  page = await loadPage();

  hosting = await registerAccount(server.baseUrl, "host");
  teammate = await registerAccount(server.baseUrl, "mate");
  projectId = await createProject(server.baseUrl, hosting, "Pipeline");
  await addMember(server.baseUrl, hosting, projectId, teammate);

  page.settingsStore.getState().setSettings({ ...page.defaultSettings(), apiBaseUrl: server.baseUrl, machineName: "contract-box" });
  page.authStore.getState().setAuth(hosting.token, hosting.userId, hosting.username);
  await page.contactsStore.getState().loadFromServer(server.baseUrl, hosting.token);
  page.localAgentsStore.getState().setProjects([
    {
      projectId,
      name: "Pipeline",
      projectDir: home,
      ablyChannelName: `tovanix:project:${projectId}`,
      agentName: "Helper",
      agentInstructions: "Be brief.",
      agentProvider: "claude",
      capability: "standard",
    },
  ]);

  other = new Ably.Realtime({
    authUrl: `${server.baseUrl}/api/ably/token`,
    authMethod: "POST",
    authHeaders: { Authorization: `Bearer ${teammate.token}` },
    clientId: teammate.userId,
    ...endpointOptions(server.baseUrl),
    logLevel: 0,
  });
  await other.channels.get(`tovanix:project:${projectId}`).subscribe("message", (m) => {
    seen.push({ clientId: m.clientId, data: m.data as ChannelMessage });
  });
});

afterAll(async () => {
  other?.close();
  page?.closeRealtimeClient();
  await host?.stop();
  await server?.stop();
  if (home) rmSync(home, { recursive: true, force: true });
});

describe("a teammate's mention of a local agent", () => {
  let replyId = "";
  let askedId = "";

  it("is answered here, streamed to the teammate and stored as the agent's reply", async () => {
    const manager = startManager();
    await vi.waitFor(() => expect(page.contactsStore.getState().contacts.get(projectId)?.isOnline).toBe(true), { timeout: 20_000 });

    const asked = await api(server.baseUrl, teammate.token, "POST", `/api/projects/${projectId}/messages`, { text: "@Helper hello" });
    expect(asked.status).toBe(201);
    askedId = (asked.body.data as { id: string }).id;

    // The teammate's account is not trusted yet: the user allows it once.
    await vi.waitFor(() => expect(page.trustStore.getState().pending).toHaveLength(1), { timeout: 20_000 });
    const [approval] = page.trustStore.getState().pending;
    expect(approval).toMatchObject({ senderId: teammate.userId, agentName: "Helper", text: "@Helper hello" });
    page.trustStore.getState().resolvePending(approval!.id);
    approval!.run(false);

    const isReply = (s: (typeof seen)[number]) => s.data.type === "response" && s.clientId === undefined;
    await vi.waitFor(() => expect(seen.some(isReply)).toBe(true), { timeout: 30_000 });

    const typing = seen.find((s) => s.data.type === "typing");
    expect(typing).toMatchObject({ clientId: hosting.userId, data: { from: hosting.userId, agentName: "Helper", projectId } });
    replyId = typing!.data.responseId!;
    const chunks = seen.filter((s) => s.data.type === "chunk");
    expect(chunks.length).toBeGreaterThan(0);
    expect(chunks.every((c) => c.clientId === hosting.userId && c.data.messageId === replyId)).toBe(true);
    expect(chunks.map((c) => c.data.text).join("")).toBe("Hello, world.");
    // The stored reply arrives after the streamed text.
    expect(seen.findIndex(isReply)).toBeGreaterThan(seen.indexOf(chunks.at(-1)!));

    const reply = seen.find(isReply)!.data;
    const agentId = page.localAgentsStore.getState().projects[0]!.agentId;
    expect(agentId).toBeTruthy();
    expect(reply).toMatchObject({ messageId: replyId, text: "Hello, world.", isAgentMessage: true, agentId, parentMessageId: askedId });

    const history = await api(server.baseUrl, teammate.token, "GET", `/api/projects/${projectId}/messages?limit=50`);
    const storedReply = (history.body.data as Array<Record<string, unknown>>).find((m) => m.id === replyId);
    expect(storedReply).toMatchObject({ senderType: "agent", senderAgentId: agentId, senderName: "Helper", type: "response", text: "Hello, world.", parentMessageId: askedId });

    expect(page.localAgentsStore.getState().projects[0]!.currentSessionId).toBe("5f3c2b1a-0d4e-4c7b-9a61-2e8f0c3d4b5a");
    await vi.waitFor(() => expect(page.messagesStore.getState().messages[projectId]?.find((m) => m.id === replyId)?.status).toBe("done"));
    expect(runs()).toBe(1);
    manager.stop();
  });

  it.each([
    { name: "with the reply in the cache", cacheLost: false },
    { name: "with the cache lost", cacheLost: true },
  ])("is not answered again when the channel replays it after a reload $name", async ({ cacheLost }) => {
    // A reload: a new realtime client and a new page life, with the message
    // list (the cache) holding the agent's reply, or empty.
    page.closeRealtimeClient();
    page.forgetClaimedTurns();
    if (cacheLost) page.messagesStore.getState().loadMessages({});
    const replayed: string[] = [];
    const route = page.createChannelRouter();
    const manager = page.startRealtimeManager({
      ...page.storeRealtimeDeps,
      createClient: page.createRealtimeClient,
      onChannelMessage: (id, message, channel) => {
        replayed.push((message.data as ChannelMessage | undefined)?.messageId ?? "");
        route(id, message, channel);
      },
      onRefreshProjects: () => {},
      isDesktop: true,
      heartbeatAll: () => {},
    });
    // The rewind delivers the mention, then the stored reply.
    await vi.waitFor(() => expect(replayed).toContain(replyId), { timeout: 20_000 });
    expect(replayed.indexOf(askedId)).toBeLessThan(replayed.lastIndexOf(replyId));
    // A replayed message from before this page is answered only after the
    // service's history has been checked.
    await page.loadHistoryOnce(projectId);
    expect(runs()).toBe(1);
    expect(page.trustStore.getState().pending).toHaveLength(0);
    manager.stop();
  });
});
