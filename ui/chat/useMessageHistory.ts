// Loads the latest stored messages of the shown project into its list; true
// while the load runs ("Loading history...").
import { useEffect, useState } from "react";
import { authStore } from "../session/authStore.ts";
import { settingsStore } from "../platform/settingsStore.ts";
import { fetchMessages } from "./messageApi.ts";
import { messagesStore } from "./messagesStore.ts";

export const kHistoryLimit = 50;

export function useMessageHistory(projectId: string | null): boolean {
  const [loading, setLoading] = useState(false);
  useEffect(() => {
    const { token, userId } = authStore.getState();
    const baseUrl = settingsStore.getState().settings.apiBaseUrl;
    if (!projectId || !token || !userId || !baseUrl) return;
    // A result that arrives after the user moved to another project is dropped.
    let current = true;
    setLoading(true);
    fetchMessages(baseUrl, token, projectId, userId, kHistoryLimit)
      .then((list) => {
        if (current && list.length > 0) messagesStore.getState().mergeServerMessages(projectId, list);
      })
      .catch((e: unknown) => {
        if (current) console.error("[ChatWindow] failed to load message history:", e);
      })
      .finally(() => {
        if (current) setLoading(false);
      });
    return () => {
      current = false;
      setLoading(false);
    };
  }, [projectId]);
  return loading;
}
