import { useEffect } from "react";
import { isDesktop } from "../platform/hostIpc.ts";
import { closeRealtimeClient, createRealtimeClient } from "../realtime/realtimeClient.ts";
import { startRealtimeManager, type RealtimeManagerDeps, type Watched } from "../realtime/realtimeManager.ts";
import type { PresenceLocalAgent } from "../realtime/presenceData.ts";
import { heartbeatAll } from "../agents/heartbeat.ts";
import { localAgentsStore } from "../agents/localAgentsStore.ts";
import { authStore } from "../session/authStore.ts";
import { onSignOut } from "../session/signOut.ts";
import { settingsStore } from "../platform/settingsStore.ts";
import { contactsStore, type ProjectContact } from "../chat/contactsStore.ts";
import { createChannelRouter } from "./channelRouter.ts";
import { replyWatch } from "../chat/turnSignals/replyWatch.ts";
import { seenAgentsStore } from "../agents/mentionWaits/seenAgents.ts";

// The manager's view of the project list and the local agents, and where it
// puts the online lists.
const watchedProjects: Watched<readonly ProjectContact[]> = {
  get: () => [...contactsStore.getState().contacts.values()],
  subscribe: (onChange) =>
    contactsStore.subscribe((s, prev) => {
      if (s.contacts !== prev.contacts) onChange();
    }),
};

const watchedLocalAgents: Watched<readonly PresenceLocalAgent[]> = {
  get: () => localAgentsStore.getState().projects,
  subscribe: (onChange) =>
    localAgentsStore.subscribe((s, prev) => {
      if (s.projects !== prev.projects) onChange();
    }),
};

export const storeRealtimeDeps: Pick<RealtimeManagerDeps, "projects" | "localAgents" | "onOnlineState"> = {
  projects: watchedProjects,
  localAgents: watchedLocalAgents,
  onOnlineState: (projectId, state) => {
    const contacts = contactsStore.getState();
    contacts.setOnlineAgents(projectId, state.onlineAgents);
    contacts.setOnline(projectId, state.isOnline, state.onlineMemberCount);
    seenAgentsStore.getState().observe(projectId, state.onlineAgents);
    // A reply streamed from a connection that has left will never end by itself.
    replyWatch.present(projectId, state.connectionIds);
  },
};

// Runs the realtime manager while the signed-in window is shown.
export function useRealtimeManager(): void {
  useEffect(() => {
    const manager = startRealtimeManager({
      createClient: createRealtimeClient,
      ...storeRealtimeDeps,
      onChannelMessage: createChannelRouter(),
      onRefreshProjects: () => {
        const { token } = authStore.getState();
        const baseUrl = settingsStore.getState().settings.apiBaseUrl;
        if (token && baseUrl) contactsStore.getState().loadFromServer(baseUrl, token).catch(() => {});
      },
      isDesktop,
      heartbeatAll,
    });
    const stopClosingOnSignOut = onSignOut(closeRealtimeClient);
    return () => {
      stopClosingOnSignOut();
      manager.stop();
    };
  }, []);
}
