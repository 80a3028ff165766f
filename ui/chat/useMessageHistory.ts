// Loads the latest stored messages of the shown project into its list; true
// while the load runs ("Loading history...").
import { useEffect, useState } from "react";
import { authStore } from "../session/authStore.ts";
import { settingsStore } from "../platform/settingsStore.ts";
import { fetchMessages } from "./messageApi.ts";
import { messagesStore } from "./messagesStore.ts";

export const kHistoryLimit = 50;

export function useMessageHistory(projectId: string | null): boolean {
  // The project whose load runs. Set from the start, so that opening a chat
  // does not draw the window a second time only to show the note.
  const [loadingFor, setLoadingFor] = useState<string | null>(() => (projectId && session() ? projectId : null));
  useEffect(() => {
    const signedIn = session();
    if (!projectId || !signedIn) return;
    const { baseUrl, token, userId } = signedIn;
    // A result that arrives after the user moved to another project is dropped.
    let current = true;
    setLoadingFor(projectId);
    fetchMessages(baseUrl, token, projectId, userId, kHistoryLimit)
      .then((list) => {
        if (current && list.length > 0) messagesStore.getState().mergeServerMessages(projectId, list);
      })
      .catch((e: unknown) => {
        if (current) console.error("[ChatWindow] failed to load message history:", e);
      })
      .finally(() => {
        if (current) setLoadingFor(null);
      });
    return () => {
      current = false;
    };
  }, [projectId]);
  return loadingFor !== null && loadingFor === projectId;
}

// What a history load needs, or null while signed out or without a service.
function session(): { baseUrl: string; token: string; userId: string } | null {
  const { token, userId } = authStore.getState();
  const baseUrl = settingsStore.getState().settings.apiBaseUrl;
  return token && userId && baseUrl ? { baseUrl, token, userId } : null;
}
