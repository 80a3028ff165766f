// The staff's "Moderation" section: the queue of reports and appeals with
// filters, paging and the action dialog. Everyone else sees only a refusal,
// and no staff request is sent for them.
import { useCallback, useEffect, useRef, useState } from "react";
import { authStore } from "../../session/authStore.ts";
import { staffStore } from "../../session/staffStore.ts";
import { reportErrorText } from "../../boards/trustSafety.ts";
import type { ModerationReport, StaffAction } from "./reportCardRules.ts";
import { listReports } from "./staffApi.ts";
import { ReportCard } from "./ReportCard.tsx";
import { ActionDialog } from "./ActionDialog.tsx";
import "../../boards/boards.css";
import "./moderation.css";

const kStatuses = [
  { value: "open", label: "Open" },
  { value: "actioned", label: "Actioned" },
  { value: "dismissed", label: "Dismissed" },
  { value: "all", label: "All" },
];
const kKinds = [
  { value: "", label: "Reports and appeals" },
  { value: "report", label: "Reports" },
  { value: "appeal", label: "Appeals" },
];

export default function ModerationSection() {
  const token = authStore((s) => s.token);
  const isStaff = staffStore((s) => s.isStaff && s.loadedFor === token);
  const [status, setStatus] = useState("open");
  const [kind, setKind] = useState("");
  const [reports, setReports] = useState<ModerationReport[]>([]);
  const [cursor, setCursor] = useState<string | null>(null);
  const [hasMore, setHasMore] = useState(false);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [acting, setActing] = useState<{ report: ModerationReport; action: StaffAction } | null>(null);
  const generation = useRef(0);

  const load = useCallback(
    async (from: string | null) => {
      const mine = ++generation.current;
      setLoading(true);
      setError(null);
      try {
        const page = await listReports({ status, kind, cursor: from });
        if (mine !== generation.current) return;
        setReports((list) => (from ? [...list, ...page.reports] : page.reports));
        setCursor(page.cursor);
        setHasMore(page.hasMore);
      } catch (e) {
        if (mine === generation.current) setError(reportErrorText(e));
      } finally {
        if (mine === generation.current) setLoading(false);
      }
    },
    [status, kind],
  );

  useEffect(() => {
    if (isStaff) void load(null);
  }, [isStaff, load]);

  if (!isStaff) return <p className="muted">Moderation is for Tovanix staff only.</p>;

  return (
    <div className="moderation">
      <h3>Moderation</h3>
      <p className="muted">
        Reports and appeals from across the network. Every action needs a reason; it is audit-logged and closes the report. Taking something down also closes the other open reports on it.
      </p>
      <div className="row moderation-filters">
        <select aria-label="Status" value={status} onChange={(e) => setStatus(e.target.value)}>
          {kStatuses.map((s) => (
            <option key={s.value} value={s.value}>
              {s.label}
            </option>
          ))}
        </select>
        <select aria-label="Kind" value={kind} onChange={(e) => setKind(e.target.value)}>
          {kKinds.map((k) => (
            <option key={k.value} value={k.value}>
              {k.label}
            </option>
          ))}
        </select>
        <button type="button" className="button small-button" disabled={loading} onClick={() => void load(null)}>
          Refresh
        </button>
      </div>
      {error && <p className="form-error" role="alert">{error}</p>}
      {!loading && !error && reports.length === 0 && <p className="muted">Nothing here.</p>}
      <div className="report-list">
        {reports.map((r) => (
          <ReportCard key={r.id} report={r} signedIn={token !== null} onAction={(action) => setActing({ report: r, action })} />
        ))}
      </div>
      {loading && <p className="muted">Loading…</p>}
      {hasMore && !loading && (
        <button type="button" className="button" onClick={() => void load(cursor)}>
          Load more
        </button>
      )}
      {acting && (
        <ActionDialog
          report={acting.report}
          action={acting.action}
          onClose={() => setActing(null)}
          onDone={() => {
            setActing(null);
            void load(null);
          }}
        />
      )}
    </div>
  );
}
