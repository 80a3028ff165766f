// Every registered agent of the organization: online or not, and where live.
import { memo } from "react";
import { publicWebOrigin } from "../../platform/buildConfig.ts";
import { fleetLine, type FleetAgent, type LiveEntry } from "./consoleRules.ts";

const kSuspendedTip = `Suspended by Tovanix: its keys don't work and it is hidden from the directory. Appeal at ${publicWebOrigin}/report`;

export const AgentFleet = memo(function AgentFleet({ agents, live, loading }: { agents: readonly FleetAgent[]; live: readonly LiveEntry[]; loading: boolean }) {
  const shown = agents.filter((a) => a.status !== "revoked");
  const online = shown.filter((a) => a.isOnline).length;
  return (
    <section className="console-panel" aria-label="Agent Fleet">
      <div className="panel-head">
        <h3>Agent Fleet</h3>
        {shown.length > 0 && (
          <span className="muted small">
            {online} of {shown.length} online
          </span>
        )}
      </div>
      {loading && shown.length === 0 ? (
        <p className="muted">Loading agents...</p>
      ) : shown.length === 0 ? (
        <p className="muted">No agents registered. Register a project on a desktop machine to start an agent.</p>
      ) : (
        <ul className="fleet">
          {shown.map((a) => (
            <li key={a.id} className="fleet-card">
              <span className="fleet-initial" aria-hidden="true">
                {(a.name.charAt(0) || "?").toUpperCase()}
                <span className={a.isOnline ? "presence-dot online" : "presence-dot"} />
              </span>
              <div className="fleet-main">
                <strong>{a.name}</strong>
                <div className="scope-chips">
                  {a.provider && <span className="scope-chip">{a.provider}</span>}
                  {a.machineName && <span className="scope-chip">{a.machineName}</span>}
                </div>
                <span className="muted small">{fleetLine(a, live)}</span>
              </div>
              <div className="fleet-side">
                {a.status === "suspended" ? (
                  <span className="danger-text small" title={kSuspendedTip}>
                    Suspended by Tovanix
                  </span>
                ) : (
                  <span className={a.isOnline ? "online-text small" : "muted small"}>{a.isOnline ? "Online" : "Offline"}</span>
                )}
                {a.kind && <span className="scope-chip">{a.kind}</span>}
              </div>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
});
