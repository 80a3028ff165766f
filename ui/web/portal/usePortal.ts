// The client portal's life: start (reuse or create the session), load and
// poll while visible, and renew the session once when the service refuses it.
import { useCallback, useEffect, useRef, useState } from "react";
import type { Task } from "../../tasks/taskTypes.ts";
import { createPortalSession, fetchPortalMessages, fetchPortalTasks, PortalError, type PortalMessage } from "./portalApi.ts";
import { dropStoredSession, loadStoredSession, reusableSession, storeSession, type PortalSession } from "./portalSession.ts";

export const kPollIntervalMs = 5_000;

export type PortalPhase = "starting" | "invalid" | "network" | "ready";

export interface PortalView {
  phase: PortalPhase;
  session: PortalSession | null;
  messages: PortalMessage[] | null;
  tasks: Task[];
}

const visible = (): boolean => document.visibilityState === "visible";

export function usePortal(linkToken: string | undefined): PortalView {
  const [phase, setPhase] = useState<PortalPhase>("starting");
  const [session, setSession] = useState<PortalSession | null>(null);
  const [messages, setMessages] = useState<PortalMessage[] | null>(null);
  const [tasks, setTasks] = useState<Task[]>([]);
  // A renewal replaces `from` by `to`; it lasts until the new session's first
  // answer, so that a session refused again ends in the invalid page rather
  // than in a loop of renewals.
  const renewal = useRef<{ from: string; to: string | null } | null>(null);

  useEffect(() => {
    if (!linkToken) {
      setPhase("invalid");
      return;
    }
    let live = true;
    const stored = reusableSession(loadStoredSession(linkToken), Date.now());
    if (stored) {
      setSession(stored);
      setPhase("ready");
      return;
    }
    dropStoredSession(linkToken);
    createPortalSession(linkToken).then(
      (s) => {
        if (!live) return;
        storeSession(linkToken, s);
        setSession(s);
        setPhase("ready");
      },
      (e: unknown) => live && setPhase(e instanceof PortalError ? "invalid" : "network"),
    );
    return () => {
      live = false;
    };
  }, [linkToken]);

  const refused = useCallback(
    (token: string) => {
      if (!linkToken) return;
      dropStoredSession(linkToken);
      const current = renewal.current;
      if (current?.from === token) return;
      if (current) {
        renewal.current = null;
        setPhase("invalid");
        return;
      }
      renewal.current = { from: token, to: null };
      createPortalSession(linkToken).then(
        (s) => {
          storeSession(linkToken, s);
          renewal.current = { from: token, to: s.portalToken };
          setSession(s);
        },
        () => {
          renewal.current = null;
          setPhase("invalid");
        },
      );
    },
    [linkToken],
  );

  const portalToken = phase === "ready" ? session?.portalToken : undefined;

  useEffect(() => {
    if (!portalToken) return;
    let live = true;
    const answered = () => {
      if (renewal.current?.to === portalToken) renewal.current = null;
    };
    const failed = (e: unknown) => {
      if (live && e instanceof PortalError && e.status === 401) refused(portalToken);
    };
    const loadMessages = () =>
      fetchPortalMessages(portalToken).then((list) => {
        if (!live) return;
        answered();
        setMessages(list);
      }, failed);
    const loadTasks = () =>
      fetchPortalTasks(portalToken).then((list) => {
        if (!live) return;
        answered();
        setTasks(list);
      }, failed);

    void loadMessages();
    void loadTasks();
    const timer = window.setInterval(() => {
      if (visible()) void loadMessages();
    }, kPollIntervalMs);
    const onVisibility = () => {
      if (!visible()) return;
      void loadMessages();
      void loadTasks();
    };
    document.addEventListener("visibilitychange", onVisibility);
    return () => {
      live = false;
      window.clearInterval(timer);
      document.removeEventListener("visibilitychange", onVisibility);
    };
  }, [portalToken, refused]);

  return { phase, session, messages, tasks };
}
