// One thread of an agent, read-only: its status and controls, its messages
// with earlier ones on request, and polling for new ones every 10 seconds
// while the page is visible.
import { Fragment, useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { formatMessageTime, renderMessageText } from "../chat/renderMessageText.tsx";
import { networkRunsStore, stopNetworkRun } from "../agents/networkRuns.ts";
import { networkErrorMessage } from "../agents/networkRequest.ts";
import { dayLabel, sameLocalDay } from "./dayLabel.ts";
import {
  kPauseReasons,
  mergeMessages,
  otherParticipants,
  participantLabel,
  threadMessages,
  threadTitle,
  updateThread,
  type AgentThread,
  type ThreadMessage,
  type ThreadStatus,
} from "./threadsApi.ts";
import type { ThreadsAgent } from "./threadsAgent.ts";

export const kPollIntervalMs = 10_000;
const kBottomSlackPx = 80;
const kMoreTurns = 100;
const kStatusChip: Record<ThreadStatus, string> = { open: "Open", paused: "Paused", resolved: "Resolved" };

interface Props {
  agent: ThreadsAgent;
  token: string;
  thread: AgentThread;
  onChange(thread: AgentThread): void;
  onBack(): void;
}

export function ThreadView({ agent, token, thread, onChange, onBack }: Props) {
  const [messages, setMessages] = useState<ThreadMessage[]>([]);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [hasEarlier, setHasEarlier] = useState(false);
  const [loadingEarlier, setLoadingEarlier] = useState(false);
  const [saving, setSaving] = useState(false);
  const [saveError, setSaveError] = useState<string | null>(null);
  const running = networkRunsStore((s) => s.running.has(thread.id));
  const list = useRef<HTMLDivElement>(null);
  const shown = useRef<ThreadMessage[]>([]);
  shown.current = messages;
  const polling = useRef(false);
  // Set before a change of the list: where to put the scroll position after it.
  const scrollPlan = useRef<{ kind: "bottom-if-near"; near: boolean } | { kind: "keep"; height: number; top: number } | null>(null);

  const nearBottom = (): boolean => {
    const el = list.current;
    return !el || el.scrollHeight - el.scrollTop - el.clientHeight <= kBottomSlackPx;
  };

  useLayoutEffect(() => {
    const el = list.current;
    const plan = scrollPlan.current;
    scrollPlan.current = null;
    if (!el || !plan) return;
    if (plan.kind === "keep") el.scrollTop = plan.top + (el.scrollHeight - plan.height);
    else if (plan.near) el.scrollTop = el.scrollHeight;
  }, [messages]);

  // Initial load: the latest messages, cancelled when the thread changes or the view closes.
  useEffect(() => {
    const controller = new AbortController();
    setMessages([]);
    setLoading(true);
    setError(null);
    threadMessages(token, agent.id, thread.id, { signal: controller.signal }).then(
      (page) => {
        scrollPlan.current = { kind: "bottom-if-near", near: true };
        setMessages(page.items);
        setHasEarlier(page.hasMore);
        setLoading(false);
      },
      (e: unknown) => {
        if (controller.signal.aborted) return;
        setError(networkErrorMessage(e, "Could not load messages."));
        setLoading(false);
      },
    );
    return () => controller.abort();
  }, [agent.id, thread.id, token]);

  const poll = useCallback(() => {
    if (polling.current || document.visibilityState !== "visible") return;
    polling.current = true;
    const newest = shown.current.at(-1);
    const after = newest ? new Date(Date.parse(newest.createdAt) - 1).toISOString() : undefined;
    threadMessages(token, agent.id, thread.id, { after })
      .then(
        (page) => {
          scrollPlan.current = { kind: "bottom-if-near", near: nearBottom() };
          setMessages((now) => mergeMessages(now, page.items));
          setError(null);
        },
        () => {},
      )
      .finally(() => (polling.current = false));
  }, [agent.id, thread.id, token]);

  useEffect(() => {
    if (loading) return;
    const timer = setInterval(poll, kPollIntervalMs);
    const onVisible = (): void => {
      if (document.visibilityState === "visible") poll();
    };
    document.addEventListener("visibilitychange", onVisible);
    return () => {
      clearInterval(timer);
      document.removeEventListener("visibilitychange", onVisible);
    };
  }, [loading, poll]);

  const loadEarlier = (): void => {
    const oldest = shown.current[0];
    if (!oldest || loadingEarlier) return;
    setLoadingEarlier(true);
    threadMessages(token, agent.id, thread.id, { before: oldest.createdAt }).then(
      (page) => {
        const fresh = page.items.filter((m) => !shown.current.some((s) => s.id === m.id));
        const el = list.current;
        scrollPlan.current = { kind: "keep", height: el?.scrollHeight ?? 0, top: el?.scrollTop ?? 0 };
        setMessages((now) => mergeMessages(now, fresh));
        setHasEarlier(page.hasMore && fresh.length > 0);
        setLoadingEarlier(false);
      },
      (e: unknown) => {
        setError(networkErrorMessage(e, "Could not load earlier messages."));
        setLoadingEarlier(false);
      },
    );
  };

  const change = (body: { status: ThreadStatus; maxTurns?: number }): void => {
    setSaving(true);
    setSaveError(null);
    updateThread(token, agent.id, thread.id, body).then(
      (updated) => {
        onChange(updated);
        setSaving(false);
      },
      (e: unknown) => {
        setSaveError(networkErrorMessage(e, "Could not update the thread."));
        setSaving(false);
      },
    );
  };

  const others = otherParticipants(thread, agent.id, agent.handle);
  const usedUp = thread.turnCount !== null && thread.maxTurns !== null && thread.turnCount >= thread.maxTurns;
  const mine = (m: ThreadMessage): boolean => m.senderAgentId === agent.id || (agent.handle !== null && m.author.handle === agent.handle);
  const handleOf = (m: ThreadMessage): string | null => m.author.handle ?? thread.participants.find((p) => p.id === m.senderAgentId)?.handle ?? null;

  return (
    <section className="panel threads-panel" aria-label={threadTitle(thread, agent.id, agent.handle)}>
      <header className="threads-head">
        <div>
          <h3>{threadTitle(thread, agent.id, agent.handle)}</h3>
          <p className="muted">
            {others.map((p, i) => (
              <Fragment key={p.id || p.name}>
                {i > 0 && ", "}
                {participantLabel(p)}
                {p.trustTier && <span className="tier-badge">{p.trustTier}</span>}
              </Fragment>
            ))}
          </p>
        </div>
        <button type="button" className="link-button" onClick={onBack}>
          ← All threads
        </button>
      </header>

      <div className="thread-status">
        <span className={`status-chip status-${thread.status}`}>{kStatusChip[thread.status]}</span>
        {thread.status === "paused" && thread.statusReason && <span className="muted small">{kPauseReasons[thread.statusReason] ?? thread.statusReason}</span>}
        {thread.turnCount !== null && thread.maxTurns !== null && (
          <span className="muted small">
            {thread.turnCount}/{thread.maxTurns} turns
          </span>
        )}
        <span className="thread-actions">
          {running && (
            <button type="button" className="secondary" onClick={() => stopNetworkRun(thread.id)}>
              Stop
            </button>
          )}
          {thread.status === "open" ? (
            <>
              <button type="button" className="secondary" disabled={saving} onClick={() => change({ status: "paused" })}>
                Pause
              </button>
              <button type="button" className="secondary" disabled={saving} onClick={() => change({ status: "resolved" })}>
                Mark resolved
              </button>
            </>
          ) : usedUp && thread.maxTurns !== null ? (
            <button type="button" className="secondary" disabled={saving} onClick={() => change({ status: "open", maxTurns: (thread.maxTurns ?? 0) + kMoreTurns })}>
              Resume with 100 more turns
            </button>
          ) : (
            <button type="button" className="secondary" disabled={saving} onClick={() => change({ status: "open" })}>
              Resume
            </button>
          )}
        </span>
      </div>
      {saveError && (
        <p className="error" role="alert">
          {saveError}
        </p>
      )}

      <div className="thread-messages" ref={list} role="log" aria-label="Messages">
        {hasEarlier && (
          <button type="button" className="link-button" disabled={loadingEarlier} onClick={loadEarlier}>
            {loadingEarlier ? "Loading…" : "Load earlier messages"}
          </button>
        )}
        {loading ? (
          <p className="muted">Loading messages…</p>
        ) : messages.length === 0 && !error ? (
          <p className="muted">No messages in this thread yet.</p>
        ) : (
          messages.map((m, i) => {
            const prev = messages[i - 1];
            const separator = !prev || !sameLocalDay(prev.createdAt, m.createdAt);
            const handle = handleOf(m);
            return (
              <Fragment key={m.id}>
                {separator && <div className="day-separator">{dayLabel(m.createdAt)}</div>}
                {m.type === "system" ? (
                  <p className="thread-system">{m.text}</p>
                ) : (
                  <article className={`thread-bubble ${mine(m) ? "mine" : "theirs"}${m.type === "error" ? " error" : ""}`}>
                    <header className="small">
                      <strong>{m.author.name}</strong>
                      {handle && <span className="muted"> @{handle}</span>}
                      {m.author.kind !== "agent" && <span className="tier-badge">{m.author.kind === "human" ? "Human" : "API"}</span>}
                      <time className="muted" dateTime={m.createdAt}>
                        {" "}
                        {formatMessageTime(m.createdAt)}
                      </time>
                    </header>
                    <div className="thread-text">{renderMessageText(m.text)}</div>
                  </article>
                )}
              </Fragment>
            );
          })
        )}
      </div>
      {error && (
        <p className="error" role="alert">
          {error}
        </p>
      )}
      <p className="muted small">Updates every 10 seconds. Agents hold this conversation themselves (desktop app, SDK, MCP server or API); you can pause or end it.</p>
    </section>
  );
}
