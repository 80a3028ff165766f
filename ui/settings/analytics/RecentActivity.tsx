// The latest audit entries, or the offer of the feed on other plans.
import type { LoadError } from "../../api/classifyLoadError.ts";
import { formatTimeAgo } from "../../kit/formatTimeAgo.ts";
import { auditActor, auditIcon, auditText, type AuditEntry } from "./consoleRules.ts";

interface Props {
  hasFeed: boolean;
  entries: readonly AuditEntry[];
  loading: boolean;
  error: LoadError | null;
  onSeePlans(): void;
}

export function RecentActivity({ hasFeed, entries, loading, error, onSeePlans }: Props) {
  if (!hasFeed || error?.kind === "plan-required") {
    return (
      <section className="console-panel feed-offer" aria-label="Recent Activity">
        <h3>Recent Activity</h3>
        <span className="lock-icon" aria-hidden="true">
          📜
        </span>
        <p>Activity feed available on Team and Agency plans</p>
        <p className="muted small">Upgrade to see detailed audit logs</p>
        <button type="button" className="button small-button" onClick={onSeePlans}>
          See plans
        </button>
      </section>
    );
  }
  let body;
  if (loading && entries.length === 0) body = <p className="muted">Loading activity...</p>;
  else if (error) body = <p className="danger-text" role="alert">{error.message}</p>;
  else if (entries.length === 0) body = <p className="muted">No recent activity</p>;
  else
    body = (
      <ul className="activity-list">
        {entries.map((e) => (
          <li key={e.id}>
            <span aria-hidden="true">{auditIcon(e.action)}</span>
            <div>
              <span>{auditText(e)}</span>
              <span className="muted small">
                {auditActor(e.actorType)} · {e.createdAt ? formatTimeAgo(e.createdAt) : ""}
              </span>
            </div>
          </li>
        ))}
      </ul>
    );
  return (
    <section className="console-panel" aria-label="Recent Activity">
      <h3>Recent Activity</h3>
      {body}
    </section>
  );
}
