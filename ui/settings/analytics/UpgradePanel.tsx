// The console's place on plans without it: what it offers and the way to Billing.
import { findPlan, planName } from "../../session/planCatalog.ts";

const kItems: [string, string][] = [
  ["Usage at a glance", "Prompts, responses, error rate, tokens and response time for today, 7 or 30 days."],
  ["Activity trends", "Daily activity charts and a per-project breakdown of where your agents spend their time."],
  ["Agent fleet", "Every registered agent in the organization, whether it is online, and where it is connected."],
  ["Quotas", "Projects, members, agents, messages and storage against your plan's limits."],
  ["Audit log", "A record of every member, API key and agent action in the organization."],
];

export function UpgradePanel({ orgName, plan, message, onSeePlans }: { orgName: string; plan: string; message: string; onSeePlans(): void }) {
  const team = findPlan("team");
  return (
    <section className="console-upgrade card" aria-label="Operations Console upgrade">
      <p className="muted small">
        {planName("team")} and {planName("agency-starter")} plans
      </p>
      <h3>See how your agents and your team are working</h3>
      <p>
        The Operations Console is included on the Team{team ? ` (${team.price}${team.period})` : ""} and Agency Starter plans. {orgName} is on the {planName(plan)} plan.
      </p>
      <ul className="upgrade-items">
        {kItems.map(([title, text]) => (
          <li key={title}>
            <span aria-hidden="true">✓</span>
            <div>
              <strong>{title}</strong>
              <span className="muted small">{text}</span>
            </div>
          </li>
        ))}
      </ul>
      <button type="button" className="button primary" onClick={onSeePlans}>
        See plans
      </button>
      {message && <p className="muted small">{message}</p>}
    </section>
  );
}
