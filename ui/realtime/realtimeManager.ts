// The realtime manager: while the main window is shown it keeps this client
// on the user channel and on every project channel, with presence, as the
// auth store, the project list and the local agents change.
import { authStore } from "../session/authStore.ts";
import { settingsStore } from "../platform/settingsStore.ts";
import { errorText } from "../api/errorExtraction.ts";
import { buildPresenceData, type PresenceLocalAgent } from "./presenceData.ts";
import { deriveOnlineState, type OnlineState } from "./onlineList.ts";
import type { RealtimeMessage, RealtimeChannel, RealtimeClient } from "./realtimeTypes.ts";

export const kHeartbeatIntervalMs = 120_000;
export const kRewind = "2m";
const kOrgAdminRole = "org-admin";

// A project as the manager needs it: which channel, and whether the user takes part.
export interface RealtimeProject {
  id: string;
  ablyChannelName: string;
  role: string;
}

// A value owned by a higher layer, and its changes.
export interface Watched<T> {
  get(): T;
  subscribe(onChange: () => void): () => void;
}

export interface RealtimeManagerDeps {
  projects: Watched<readonly RealtimeProject[]>;
  // This machine's local agents, which presence announces.
  localAgents: Watched<readonly PresenceLocalAgent[]>;
  // A project's online list changed.
  onOnlineState(projectId: string, state: OnlineState): void;
  createClient(baseUrl: string, userId: string, tokenSource: () => string | null): RealtimeClient;
  // Hands a project channel's message to the chat dispatcher.
  onChannelMessage(projectId: string, message: RealtimeMessage, channel: RealtimeChannel): void;
  // The service's notice that the user's project list changed.
  onRefreshProjects(): void;
  isDesktop: boolean;
  heartbeatAll(): void;
}

export interface RealtimeManager {
  stop(): void;
}

const userChannelName = (userId: string): string => `tovanix:user:${userId}`;

const takesPart = (p: RealtimeProject): boolean => p.role !== kOrgAdminRole;

export function startRealtimeManager(deps: RealtimeManagerDeps): RealtimeManager {
  let connected = false;
  let client: RealtimeClient | null = null;
  // Joined project channels: channel name to the channel and its leave operation.
  const joined = new Map<string, { channel: RealtimeChannel; leave: () => void }>();
  let pendingReauth: Promise<void> | null = null;
  let heartbeatTimer: ReturnType<typeof setInterval> | null = null;
  let teardown: (() => void) | null = null;

  const presenceFor = (projectId: string) => {
    const { userId, username } = authStore.getState();
    return buildPresenceData(userId ?? "", username ?? "", projectId, deps.localAgents.get(), settingsStore.getState().settings.machineName);
  };

  async function syncOnline(projectId: string, channel: RealtimeChannel): Promise<void> {
    try {
      const members = await channel.presence.get();
      deps.onOnlineState(projectId, deriveOnlineState(members));
    } catch (e) {
      console.warn("[useAbly] syncAgents failed:", errorText(e));
    }
  }

  function join(project: RealtimeProject): void {
    const { userId, username } = authStore.getState();
    if (!takesPart(project) || joined.has(project.ablyChannelName) || !client || !userId || !username) return;
    const channel = client.channel(project.ablyChannelName, { rewind: kRewind });
    // Recorded at once, so a second join during this one is skipped.
    joined.set(project.ablyChannelName, {
      channel,
      leave: () => {
        channel.presence.leave().catch(() => {});
        channel.presence.unsubscribe();
        channel.unsubscribe();
      },
    });
    channel.presence.enter(presenceFor(project.id)).then(
      () => syncOnline(project.id, channel),
      (e: unknown) => console.warn("[useAbly] presence.enter failed:", errorText(e)),
    );
    channel.presence.subscribe(["enter", "update", "leave"], () => void syncOnline(project.id, channel));
    channel.subscribe((message) => deps.onChannelMessage(project.id, message, channel));
  }

  const joinAll = (): void => {
    for (const p of deps.projects.get()) join(p);
  };

  function connect(): void {
    if (connected) return;
    const { userId, username, token } = authStore.getState();
    const baseUrl = settingsStore.getState().settings.apiBaseUrl;
    // A user without projects connects too: the user channel tells them when
    // they are added to one.
    if (!userId || !username || !token || !baseUrl) return;
    client = deps.createClient(baseUrl, userId, () => authStore.getState().token);
    connected = true;
    // With the project channels' rewind: a change published while the channel
    // attaches (the projects were loaded just before) replays, so it costs one
    // more refresh instead of a project that never shows up.
    const userChannel = client.channel(userChannelName(userId), { rewind: kRewind });
    userChannel.subscribeName("refresh-projects", () => {
      if (authStore.getState().token) deps.onRefreshProjects();
    });
    joinAll();
    if (deps.isDesktop) {
      deps.heartbeatAll();
      heartbeatTimer = setInterval(() => deps.heartbeatAll(), kHeartbeatIntervalMs);
    }
    teardown = () => {
      if (heartbeatTimer !== null) clearInterval(heartbeatTimer);
      heartbeatTimer = null;
      userChannel.unsubscribe();
      for (const { leave } of joined.values()) leave();
      joined.clear();
    };
  }

  async function onProjectsChanged(): Promise<void> {
    if (!connected) {
      connect();
      return;
    }
    const missing = deps.projects.get().some((p) => takesPart(p) && !joined.has(p.ablyChannelName));
    if (!missing) return;
    // A project new to the user needs a token that grants its channel; one
    // re-authorization serves every change that arrives while it runs.
    if (!pendingReauth && client) {
      pendingReauth = client
        .reauthorize()
        .catch((e: unknown) => console.warn("[useAbly] re-authorization failed:", errorText(e)))
        .finally(() => {
          pendingReauth = null;
        });
    }
    await pendingReauth;
    joinAll();
  }

  function onLocalAgentsChanged(): void {
    if (!connected || !client) return;
    const byChannel = new Map(deps.projects.get().map((p) => [p.ablyChannelName, p]));
    for (const [name, { channel }] of joined) {
      const project = byChannel.get(name);
      if (!project) continue;
      channel.presence
        .update(presenceFor(project.id))
        .catch((e: unknown) => console.warn("[useAbly] presence.update failed:", errorText(e)));
    }
  }

  const unsubscribers = [
    authStore.subscribe(() => {
      if (!connected) connect();
    }),
    deps.projects.subscribe(() => void onProjectsChanged()),
    deps.localAgents.subscribe(onLocalAgentsChanged),
  ];

  connect();

  return {
    stop() {
      for (const u of unsubscribers) u();
      teardown?.();
      teardown = null;
      connected = false;
      client = null;
    },
  };
}
