// One client's month: the figures, daily spend and the per-agent breakdown.
import { Line } from "react-chartjs-2";
import { BackIcon } from "../../platform/icons.tsx";
import { fillOf, kAxisColor, kGridColor } from "../analytics/charts.ts";
import { axisDay, kChartColors } from "../analytics/consoleRules.ts";
import { useExports } from "./useExports.ts";
import { fetchClientDetail, type ClientRow } from "./ledgerApi.ts";
import { useLedgerRead } from "./useLedgerRead.ts";
import { money } from "./ledgerRules.ts";

interface Props {
  orgId: string;
  client: ClientRow;
  month: string;
  onBack(): void;
  onKeys(): void;
}

export function ClientDetailView({ orgId, client, month, onBack, onKeys }: Props) {
  const { value: detail, loading, error, setError } = useLedgerRead(() => fetchClientDetail(orgId, client.projectId, month), [orgId, client.projectId, month]);
  const exports = useExports(orgId, month, setError);


  const fmt = (n: number) => n.toLocaleString();
  return (
    <div className="client-detail">
      <div className="panel-head">
        <div className="row-start">
          <button type="button" className="icon-button" title="Back to clients" aria-label="Back to clients" onClick={onBack}>
            <BackIcon />
          </button>
          <div>
            <h3>{client.projectName}</h3>
            <p className="muted small">Client Ledger · {month}</p>
          </div>
        </div>
        <div className="row-start">
          <button type="button" className="button small-button" disabled={exports.isRunning(client.projectId, "csv")} onClick={() => void exports.run(client.projectId, "csv")}>
            Export CSV
          </button>
          <button type="button" className="button small-button" disabled={exports.isRunning(client.projectId, "pdf")} onClick={() => void exports.run(client.projectId, "pdf")}>
            Export PDF
          </button>
          <button type="button" className="button small-button" onClick={onKeys}>
            API Keys
          </button>
        </div>
      </div>
      {error && <p className="danger-text" role="alert">{error}</p>}
      {loading && !detail ? (
        <div className="ledger-placeholders" aria-busy="true">
          <div className="placeholder-row tall" />
          <div className="placeholder-row tall" />
        </div>
      ) : detail ? (
        <>
          <div className="ledger-figures">
            <div className="figure highlight">
              <span className="muted small">Total Spend</span>
              <strong>{money(detail.totalCostCents)}</strong>
            </div>
            <div className="figure">
              <span className="muted small">Input Tokens</span>
              <strong>{fmt(detail.totalInputTokens)}</strong>
            </div>
            <div className="figure">
              <span className="muted small">Output Tokens</span>
              <strong>{fmt(detail.totalOutputTokens)}</strong>
            </div>
            <div className="figure">
              <span className="muted small">Tasks</span>
              <strong>{fmt(detail.taskCount)}</strong>
            </div>
          </div>
          {detail.daily.length > 0 && (
            <div>
              <h4>Daily spend</h4>
              <div className="chart-box" style={{ height: 160 }}>
                <Line
                  data={{
                    labels: detail.daily.map((d) => axisDay(d.date)),
                    datasets: [
                      {
                        label: "Spend",
                        data: detail.daily.map((d) => d.costCents / 100),
                        borderColor: kChartColors.blue,
                        backgroundColor: fillOf(kChartColors.blue),
                        fill: true,
                        tension: 0.35,
                        pointRadius: detail.daily.length === 1 ? 3 : 0,
                      },
                    ],
                  }}
                  options={{
                    responsive: true,
                    maintainAspectRatio: false,
                    animation: false,
                    plugins: { tooltip: { callbacks: { label: (item) => `Spend: $${Number(item.raw).toFixed(2)}` } } },
                    scales: {
                      x: { grid: { color: kGridColor }, ticks: { color: kAxisColor } },
                      y: { beginAtZero: true, grid: { color: kGridColor }, ticks: { color: kAxisColor, precision: 0, callback: (v) => `$${Math.round(Number(v))}` } },
                    },
                  }}
                />
              </div>
            </div>
          )}
          <h4>Per-agent breakdown</h4>
          {detail.agents.length === 0 ? (
            <p className="muted">No usage recorded for this month.</p>
          ) : (
            <table className="ledger-table">
              <thead>
                <tr>
                  <th>Agent</th>
                  <th>Provider</th>
                  <th>Input</th>
                  <th>Output</th>
                  <th>Calls</th>
                  <th>Spend</th>
                </tr>
              </thead>
              <tbody>
                {detail.agents.map((a) => (
                  <tr key={`${a.agentName}:${a.provider}`}>
                    <td>{a.agentName}</td>
                    <td>{a.provider || "—"}</td>
                    <td>{fmt(a.inputTokens)}</td>
                    <td>{fmt(a.outputTokens)}</td>
                    <td>{fmt(a.callCount)}</td>
                    <td>{money(a.costCents)}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          )}
        </>
      ) : null}
    </div>
  );
}
