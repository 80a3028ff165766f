// One report or appeal of the staff queue.
import { reasonLabel } from "../../boards/trustSafety.ts";
import { shortTime } from "../../boards/banRules.ts";
import { actionsFor, publicPage, reporterText, targetDescription, type ModerationReport, type StaffAction } from "./reportCardRules.ts";


export function ReportCard({ report, signedIn, onAction }: { report: ModerationReport; signedIn: boolean; onAction(action: StaffAction): void }) {
  const page = publicPage(report);
  const snap = report.snapshot ?? {};
  const quoted = [snap.text, snap.bio, snap.description].find((v): v is string => typeof v === "string" && v !== "");
  const open = report.openReportsOnTarget ?? 0;
  return (
    <article className="card report-card" aria-label={`${report.kind} ${report.id}`}>
      <header className="report-line">
        <span className={report.kind === "appeal" ? "chip sky" : "chip amber"}>{report.kind}</span>
        <span>
          {report.targetType} · {reasonLabel(report.reason)} · {shortTime(report.createdAt)}
        </span>
        {open > 1 && <span className="danger-text">{open} open on this</span>}
        <span className="report-status">{report.status}</span>
      </header>
      <p className="report-target">
        {targetDescription(report)}
        {page && (
          <>
            {" "}
            <a href={page} target="_blank" rel="noreferrer">
              Open ↗
            </a>
          </>
        )}
      </p>
      {quoted && <blockquote className="report-quote">{quoted}</blockquote>}
      {report.details && (
        <p>
          {report.kind === "appeal" ? "Appeal: " : "Reporter says: "}
          {report.details}
        </p>
      )}
      <p className="small muted">{reporterText(report.reporter, report.reporterEmail)}</p>
      {report.status !== "open" && (
        <p className="small muted">
          {report.status}
          {report.resolvedBy?.username ? ` by @${report.resolvedBy.username}` : ""}
          {report.resolvedAt ? ` ${shortTime(report.resolvedAt)}` : ""}
          {report.resolutionNote ? `: ${report.resolutionNote}` : ""}
        </p>
      )}
      <div className="row report-actions">
        {actionsFor(report, signedIn).map((a) => (
          <button key={a.label} type="button" className={a.destructive ? "button small-button danger" : "button small-button"} onClick={() => onAction(a)}>
            {a.label}
          </button>
        ))}
      </div>
    </article>
  );
}
