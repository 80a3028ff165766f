// What the shown chat's list does at its edges: at the top it reads the next
// older page back from the history; scrolled up it holds what it has, and
// back at the bottom (or closed, or another chat shown) it goes back to the
// newest messages.
import { useCallback, useEffect, useRef, useState } from "react";
import { loadEarlierMessages } from "./earlierMessages.ts";
import { messagesStore } from "./messagesStore.ts";

export interface EarlierMessages {
  // True while a page is read ("Loading earlier messages…").
  loading: boolean;
  onTop(): void;
  onFollowing(following: boolean): void;
}

export const kLoadingEarlier = "Loading earlier messages…";

export function useEarlierMessages(projectId: string): EarlierMessages {
  const [loadingFor, setLoadingFor] = useState<string | null>(null);
  const reading = useRef<string | null>(null);
  // Where the last read found nothing older: the top of the list holds no
  // more until its first message changes.
  const exhausted = useRef<{ projectId: string; firstId: string | undefined } | null>(null);

  useEffect(() => () => messagesStore.getState().releaseWindow(projectId), [projectId]);

  const onTop = useCallback(() => {
    if (reading.current === projectId) return;
    const firstId = messagesStore.getState().messages[projectId]?.[0]?.id;
    if (exhausted.current?.projectId === projectId && exhausted.current.firstId === firstId) return;
    reading.current = projectId;
    setLoadingFor(projectId);
    loadEarlierMessages(projectId)
      .then((outcome) => {
        if (outcome === "none") exhausted.current = { projectId, firstId };
      })
      .catch((e: unknown) => console.error("[ChatWindow] failed to load earlier messages:", e))
      .finally(() => {
        if (reading.current === projectId) reading.current = null;
        setLoadingFor((p) => (p === projectId ? null : p));
      });
  }, [projectId]);

  const onFollowing = useCallback(
    (following: boolean) => {
      const store = messagesStore.getState();
      if (following) store.releaseWindow(projectId);
      else store.holdWindow(projectId);
    },
    [projectId],
  );

  return { loading: loadingFor === projectId, onTop, onFollowing };
}
