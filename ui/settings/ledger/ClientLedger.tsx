// The client ledger at the top of the console: the month's clients, or one
// client's detail; exports and the client API keys dialog from either.
import { useState } from "react";
import { ClientDetailView } from "./ClientDetailView.tsx";
import { ClientKeysDialog } from "./ClientKeysDialog.tsx";
import { useExports } from "./useExports.ts";
import { fetchClientSummary, type ClientRow } from "./ledgerApi.ts";
import { useLedgerRead } from "./useLedgerRead.ts";
import { changeVsLastMonth, currentMonth, money, providersText } from "./ledgerRules.ts";
import "./ledger.css";

// Another organization starts afresh: nothing of the one before (its list,
// an open client, a dialog, a month) is shown or asked for under the new one.
export function ClientLedger({ orgId }: { orgId: string }) {
  return <OrgLedger key={orgId} orgId={orgId} />;
}

function OrgLedger({ orgId }: { orgId: string }) {
  const [month, setMonth] = useState(() => currentMonth());
  const [refreshes, setRefreshes] = useState(0);
  const { value: summary, loading, error, setError } = useLedgerRead(() => fetchClientSummary(orgId, month), [orgId, month, refreshes]);
  const [open, setOpen] = useState<ClientRow | null>(null);
  const [keysFor, setKeysFor] = useState<{ projectId: string; projectName: string } | null>(null);
  const exports = useExports(orgId, month, setError);


  const dialog = keysFor && <ClientKeysDialog projectId={keysFor.projectId} projectName={keysFor.projectName} onClose={() => setKeysFor(null)} />;

  if (open) {
    return (
      <section className="console-panel ledger" aria-label="Client Ledger">
        <ClientDetailView orgId={orgId} client={open} month={month} onBack={() => setOpen(null)} onKeys={() => setKeysFor(open)} />
        {dialog}
      </section>
    );
  }

  return (
    <section className="console-panel ledger" aria-label="Clients">
      <div className="panel-head">
        <div>
          <h3>Clients</h3>
          <p className="muted small">Monthly cost ledger across every provider used this month.</p>
        </div>
        <div className="row-start">
          <input type="month" aria-label="Month" value={month} onChange={(e) => setMonth(e.target.value || currentMonth())} />
          <button type="button" className="icon-button" title="Refresh" aria-label="Refresh" onClick={() => setRefreshes((n) => n + 1)}>
            <span className={loading ? "spin" : undefined} aria-hidden="true">
              ↻
            </span>
          </button>
        </div>
      </div>
      {error && <p className="danger-text" role="alert">{error}</p>}
      {loading && !summary ? (
        <div className="ledger-placeholders" aria-busy="true">
          {[0, 1, 2, 3].map((i) => (
            <div key={i} className="placeholder-row" />
          ))}
        </div>
      ) : summary && summary.clients.length === 0 ? (
        <p className="muted">No client projects in this organization yet. Create a project per client to start tracking cost across providers.</p>
      ) : summary ? (
        <>
          <table className="ledger-table">
            <thead>
              <tr>
                <th>Client</th>
                <th>Providers</th>
                <th>Tasks</th>
                <th>Messages</th>
                <th>MTD Spend</th>
                <th>Actions</th>
              </tr>
            </thead>
            <tbody>
              {summary.clients.map((c) => {
                const change = changeVsLastMonth(c.mtdCostCents, c.previousMonthCostCents);
                return (
                  <tr key={c.projectId}>
                    <td>
                      <button type="button" className="link" onClick={() => setOpen(c)}>
                        {c.projectName}
                      </button>
                      <div className="muted small mono">{c.projectId.slice(0, 8)}</div>
                    </td>
                    <td>{providersText(c.providers)}</td>
                    <td>{c.taskCount.toLocaleString()}</td>
                    <td>{c.messageCount.toLocaleString()}</td>
                    <td>
                      <span className="spend">{money(c.mtdCostCents)}</span>
                      {change && <div className={change.rising ? "small rising" : "small falling"}>{change.text}</div>}
                    </td>
                    <td className="ledger-actions">
                      <button type="button" className="button small-button" onClick={() => setOpen(c)}>
                        View ledger
                      </button>
                      <button type="button" className="button small-button" disabled={exports.isRunning(c.projectId, "csv")} onClick={() => void exports.run(c.projectId, "csv")}>
                        CSV
                      </button>
                      <button type="button" className="button small-button" disabled={exports.isRunning(c.projectId, "pdf")} onClick={() => void exports.run(c.projectId, "pdf")}>
                        PDF
                      </button>
                      <button type="button" className="button small-button" onClick={() => setKeysFor(c)}>
                        Manage client API keys
                      </button>
                    </td>
                  </tr>
                );
              })}
            </tbody>
          </table>
          <div className="ledger-footer">
            <span className="muted">
              {summary.clients.length} client(s) · {month}
            </span>
            <strong>Total: {money(summary.totalCostCents)}</strong>
          </div>
        </>
      ) : null}
      {dialog}
    </section>
  );
}
