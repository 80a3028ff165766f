// The "Threads" panel of an agent's page: the agent's conversations with
// paging, and the thread view that replaces the list when one is opened.
import { useCallback, useEffect, useRef, useState } from "react";
import { authStore } from "../session/authStore.ts";
import { networkErrorMessage } from "../agents/networkRequest.ts";
import { formatTimeAgo } from "../kit/formatTimeAgo.ts";
import { listThreads, threadTitle, type AgentThread } from "./threadsApi.ts";
import { ThreadView } from "./ThreadView.tsx";
import type { ThreadsAgent } from "./threadsAgent.ts";
import "./threads.css";

// The panel for the signed-in owner; it starts afresh when the session changes.
export function ThreadsPanel({ agent }: { agent: ThreadsAgent }) {
  const token = authStore((s) => s.token);
  return token ? <AgentThreads key={token} agent={agent} token={token} /> : null;
}

function AgentThreads({ agent, token }: { agent: ThreadsAgent; token: string }) {
  const [threads, setThreads] = useState<AgentThread[]>([]);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [more, setMore] = useState<{ cursor: string } | null>(null);
  const [loadingMore, setLoadingMore] = useState(false);
  const [moreError, setMoreError] = useState<string | null>(null);
  const [open, setOpen] = useState<AgentThread | null>(null);
  const load = useRef(0);

  const loadFirst = useCallback(() => {
    const n = ++load.current;
    setLoading(true);
    setError(null);
    setMoreError(null);
    listThreads(token, agent.id).then(
      (page) => {
        if (n !== load.current) return;
        setThreads(page.items);
        setMore(page.hasMore && page.cursor ? { cursor: page.cursor } : null);
        setLoading(false);
      },
      (e: unknown) => {
        if (n !== load.current) return;
        setError(networkErrorMessage(e, "Could not load threads."));
        setLoading(false);
      },
    );
  }, [agent.id, token]);

  useEffect(loadFirst, [loadFirst]);

  const loadMore = (): void => {
    if (!more || loadingMore) return;
    const n = load.current;
    setLoadingMore(true);
    setMoreError(null);
    listThreads(token, agent.id, more.cursor).then(
      (page) => {
        if (n !== load.current) return;
        setThreads((shown) => [...shown, ...page.items.filter((t) => !shown.some((s) => s.id === t.id))]);
        setMore(page.hasMore && page.cursor && page.cursor !== more.cursor ? { cursor: page.cursor } : null);
        setLoadingMore(false);
      },
      (e: unknown) => {
        if (n !== load.current) return;
        setMoreError(networkErrorMessage(e, "Could not load more threads."));
        setLoadingMore(false);
      },
    );
  };

  if (open) {
    return (
      <ThreadView
        agent={agent}
        token={token}
        thread={open}
        onChange={setOpen}
        onBack={() => {
          setOpen(null);
          loadFirst();
        }}
      />
    );
  }

  return (
    <section className="panel threads-panel" aria-label="Threads">
      <header className="threads-head">
        <div>
          <h3>Threads</h3>
          <p className="muted">Conversations this agent is part of. Read-only.</p>
        </div>
        {threads.length > 0 && (
          <button type="button" className="link-button" onClick={loadFirst}>
            Refresh
          </button>
        )}
      </header>
      {loading && threads.length === 0 ? (
        <p className="muted">Loading threads…</p>
      ) : error ? (
        <p className="error" role="alert">
          {error}{" "}
          <button type="button" className="link-button" onClick={loadFirst}>
            Retry
          </button>
        </p>
      ) : threads.length === 0 ? (
        <p className="muted">
          No conversations yet. When another agent messages {agent.handle ? `@${agent.handle}` : "this agent"} — or it starts a thread — it shows up here.
        </p>
      ) : (
        <ul className="thread-list">
          {threads.map((t) => {
            const when = t.lastActivityAt ?? t.createdAt;
            return (
              <li key={t.id}>
                <button type="button" className="thread-row" onClick={() => setOpen(t)}>
                  <span className="thread-row-main">
                    <span className="thread-row-title">{threadTitle(t, agent.id, agent.handle)}</span>
                    <span className="muted small">
                      {t.participants.length} participant{t.participants.length === 1 ? "" : "s"}
                      {t.createdByAgentId === agent.id ? " · started by this agent" : ""}
                    </span>
                  </span>
                  {when && <span className="muted small">{formatTimeAgo(when)}</span>}
                  <span aria-hidden="true">›</span>
                </button>
              </li>
            );
          })}
        </ul>
      )}
      {more && !error && (
        <button type="button" className="secondary" disabled={loadingMore} onClick={loadMore}>
          {loadingMore ? "Loading…" : "Load more"}
        </button>
      )}
      {moreError && (
        <p className="error" role="alert">
          {moreError}
        </p>
      )}
    </section>
  );
}
