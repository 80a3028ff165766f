import { useEffect } from "react";
import { isDesktop } from "../platform/hostIpc.ts";
import { createRealtimeClient } from "../realtime/realtimeClient.ts";
import { startRealtimeManager } from "../realtime/realtimeManager.ts";
import { heartbeatAll } from "../agents/heartbeat.ts";
import { authStore } from "../session/authStore.ts";
import { settingsStore } from "../platform/settingsStore.ts";
import { contactsStore } from "../chat/contactsStore.ts";
import { createChannelRouter } from "./channelRouter.ts";

// Runs the realtime manager while the signed-in window is shown.
export function useRealtimeManager(): void {
  useEffect(() => {
    const manager = startRealtimeManager({
      createClient: createRealtimeClient,
      onChannelMessage: createChannelRouter(),
      onRefreshProjects: () => {
        const { token } = authStore.getState();
        const baseUrl = settingsStore.getState().settings.apiBaseUrl;
        if (token && baseUrl) contactsStore.getState().loadFromServer(baseUrl, token).catch(() => {});
      },
      isDesktop,
      heartbeatAll,
    });
    return () => manager.stop();
  }, []);
}
