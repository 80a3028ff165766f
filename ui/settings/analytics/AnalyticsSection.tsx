// The Analytics section: the organization's operations console.
import { useEffect, useMemo, useState } from "react";
import { useShallow } from "zustand/react/shallow";
import { settingsStore } from "../../platform/settingsStore.ts";
import { authStore } from "../../session/authStore.ts";
import { orgStore, type StatsRange } from "../../session/orgStore.ts";
import { planName } from "../../session/planCatalog.ts";
import { CreateOrgInline } from "../CreateOrgInline.tsx";
import { ClientLedger } from "../ledger/ClientLedger.tsx";
import { ActivityTrends } from "./ActivityTrends.tsx";
import { AgentFleet } from "./AgentFleet.tsx";
import { ByProject } from "./ByProject.tsx";
import { ConsoleHeader } from "./ConsoleHeader.tsx";
import { kFeedPlans, quotaRings, readAgents, readAudit, readStats, type LiveEntry } from "./consoleRules.ts";
import { RecentActivity } from "./RecentActivity.tsx";
import { ResourceQuotas } from "./ResourceQuotas.tsx";
import { UpgradePanel } from "./UpgradePanel.tsx";
import { UsageCards, UsagePlaceholders } from "./UsageCards.tsx";
import "./analytics.css";

function ErrorWithRetry({ message, onRetry }: { message: string; onRetry(): void }) {
  return (
    <div className="console-error" role="alert">
      <span>{message}</span>
      <button type="button" className="button small-button" onClick={onRetry}>
        Retry
      </button>
    </div>
  );
}

export default function AnalyticsSection({ onSeePlans }: { onSeePlans(): void }) {
  const org = orgStore((s) => s.orgs.find((o) => o.id === s.activeOrgId) ?? null);
  const token = authStore((s) => s.token);
  const baseUrl = settingsStore((s) => s.settings.apiBaseUrl);
  const [range, setRange] = useState<StatsRange>("7d");
  const [retries, setRetries] = useState(0);
  const state = orgStore(
    useShallow((s) => ({
      stats: s.stats,
      agents: s.agents,
      liveAgents: s.liveAgents,
      auditEntries: s.auditEntries,
      loadingStats: s.loadingStats,
      loadingAgents: s.loadingAgents,
      loadingAudit: s.loadingAudit,
      statsError: s.statsError,
      agentsError: s.agentsError,
      auditError: s.auditError,
    })),
  );
  const orgId = org?.id ?? null;

  useEffect(() => {
    if (!orgId || !token || !baseUrl) return;
    const store = orgStore.getState();
    void store.loadStats(baseUrl, token, orgId, range);
    void store.loadAgents(baseUrl, token, orgId);
    void store.loadAudit(baseUrl, token, orgId);
  }, [orgId, token, baseUrl, range, retries]);

  const stats = useMemo(() => readStats(state.stats), [state.stats]);
  const agents = useMemo(() => readAgents(state.agents), [state.agents]);
  const audit = useMemo(() => readAudit(state.auditEntries), [state.auditEntries]);
  const live = state.liveAgents as LiveEntry[];

  if (!org) return <CreateOrgInline message="Create an organization to access the admin console." />;
  const retry = () => setRetries((n) => n + 1);
  const planRequired = [state.statsError, state.agentsError].find((e) => e?.kind === "plan-required");

  return (
    <div className="console">
      <ConsoleHeader org={org} range={range} showRanges={!planRequired} onRange={setRange} />
      {planRequired ? (
        <UpgradePanel orgName={org.name} plan={org.plan} message={planRequired.message} onSeePlans={onSeePlans} />
      ) : (
        <>
          {org.clientLedgerEnabled === true && <ClientLedger orgId={org.id} />}
          {state.loadingStats && !stats ? (
            <UsagePlaceholders />
          ) : state.statsError ? (
            <ErrorWithRetry message={state.statsError.message} onRetry={retry} />
          ) : stats ? (
            <UsageCards stats={stats} />
          ) : (
            <p className="muted">No usage data available.</p>
          )}
          {stats && (
            <div className="console-row">
              <ActivityTrends days={stats.byDay} />
              <ByProject projects={stats.byProject} />
            </div>
          )}
          {state.agentsError && !state.loadingAgents && <ErrorWithRetry message={state.agentsError.message} onRetry={retry} />}
          <AgentFleet agents={agents} live={live} loading={state.loadingAgents} />
          <div className="console-row">
            <ResourceQuotas
              planName={planName(org.plan)}
              rings={quotaRings(stats ?? readStats({})!, org, agents.filter((a) => a.status !== "revoked").length)}
            />
            <RecentActivity hasFeed={kFeedPlans.includes(org.plan)} entries={audit} loading={state.loadingAudit} error={state.auditError} onSeePlans={onSeePlans} />
          </div>
        </>
      )}
    </div>
  );
}
