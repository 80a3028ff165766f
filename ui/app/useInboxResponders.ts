import { useEffect } from "react";
import { isDesktop } from "../platform/hostIpc.ts";
import { settingsStore } from "../platform/settingsStore.ts";
import { authStore } from "../session/authStore.ts";
import { localAgentsStore } from "../agents/localAgentsStore.ts";
import { responderSignature, startInboxResponders, type InboxResponders } from "../agents/inboxResponder.ts";

// Runs one network inbox responder per registered local agent while the main
// window is open, starting them afresh whenever an agent's run settings, the
// session or the service address change.
export function useInboxResponders(): void {
  useEffect(() => {
    if (!isDesktop) return;
    let running: InboxResponders | null = null;
    let signature = "";
    const sync = (): void => {
      const agents = localAgentsStore.getState().projects;
      const { token } = authStore.getState();
      const baseUrl = settingsStore.getState().settings.apiBaseUrl;
      const next = responderSignature(agents, token, baseUrl);
      if (next === signature) return;
      signature = next;
      running?.stop();
      running = token && baseUrl ? startInboxResponders(agents, baseUrl, token) : null;
    };
    sync();
    const unsubscribe = [localAgentsStore.subscribe(sync), authStore.subscribe(sync), settingsStore.subscribe(sync)];
    return () => {
      for (const u of unsubscribe) u();
      running?.stop();
    };
  }, []);
}
