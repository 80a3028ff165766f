// The realtime manager: while the main window is shown it keeps this client
// on the user channel and on every project channel, with presence, as the
// auth store, the project list and the local agents change.
import { authStore } from "../session/authStore.ts";
import { settingsStore } from "../platform/settingsStore.ts";
import { contactsStore, type ProjectContact } from "../chat/contactsStore.ts";
import { localAgentsStore } from "../agents/localAgentsStore.ts";
import { errorText } from "../api/errorExtraction.ts";
import { buildPresenceData } from "./presenceData.ts";
import { deriveOnlineState } from "./onlineList.ts";
import type { RealtimeMessage, RealtimeChannel, RealtimeClient } from "./realtimeTypes.ts";

export const kHeartbeatIntervalMs = 120_000;
const kRewind = "2m";
const kOrgAdminRole = "org-admin";

export interface RealtimeManagerDeps {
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

const takesPart = (p: ProjectContact): boolean => p.role !== kOrgAdminRole;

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
    return buildPresenceData(userId ?? "", username ?? "", projectId, localAgentsStore.getState().projects, settingsStore.getState().settings.machineName);
  };

  async function syncOnline(projectId: string, channel: RealtimeChannel): Promise<void> {
    try {
      const members = await channel.presence.get();
      const state = deriveOnlineState(members);
      const contacts = contactsStore.getState();
      contacts.setOnlineAgents(projectId, state.onlineAgents);
      contacts.setOnline(projectId, state.isOnline, state.onlineMemberCount);
    } catch (e) {
      console.warn("[useAbly] syncAgents failed:", errorText(e));
    }
  }

  function join(project: ProjectContact): void {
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
    for (const p of contactsStore.getState().contacts.values()) join(p);
  };

  function connect(): void {
    if (connected) return;
    const { userId, username, token } = authStore.getState();
    const baseUrl = settingsStore.getState().settings.apiBaseUrl;
    if (!userId || !username || !token || !baseUrl || contactsStore.getState().contacts.size === 0) return;
    client = deps.createClient(baseUrl, userId, () => authStore.getState().token);
    connected = true;
    const userChannel = client.channel(userChannelName(userId));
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
    const missing = [...contactsStore.getState().contacts.values()].some((p) => takesPart(p) && !joined.has(p.ablyChannelName));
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
    const byChannel = new Map([...contactsStore.getState().contacts.values()].map((p) => [p.ablyChannelName, p]));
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
    contactsStore.subscribe((s, prev) => {
      if (s.contacts !== prev.contacts) void onProjectsChanged();
    }),
    localAgentsStore.subscribe((s, prev) => {
      if (s.projects !== prev.projects) onLocalAgentsChanged();
    }),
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
