// The client ledger: what each client project's agents cost in a month,
// priced from the token use that local runs report.
import type { Org, Project, Store, UsageEvent } from "./store.ts";

// US cents per million tokens, by the first rule that matches the model name.
const kModelRates: { match: RegExp; input: number; output: number }[] = [
  { match: /opus/i, input: 1500, output: 7500 },
  { match: /haiku/i, input: 80, output: 400 },
  { match: /sonnet|claude/i, input: 300, output: 1500 },
  { match: /gpt.*mini/i, input: 15, output: 60 },
  { match: /gpt|codex|o\d/i, input: 125, output: 1000 },
  { match: /flash/i, input: 30, output: 250 },
  { match: /gemini/i, input: 125, output: 1000 },
];

// When a report names no model, the provider's usual one.
const kProviderModel: Record<string, string> = { claude: "sonnet", anthropic: "sonnet", codex: "gpt", openai: "gpt", gemini: "gemini", google: "gemini" };

const num = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) && v > 0 ? v : 0);
const text = (v: unknown): string => (typeof v === "string" ? v : "");

export function rateFor(provider: string, model: string): { input: number; output: number } {
  const name = model || kProviderModel[provider.toLowerCase()] || "sonnet";
  return kModelRates.find((r) => r.match.test(name)) ?? { input: 300, output: 1500 };
}

// Exact cents, before any rounding.
export function eventCost(e: Record<string, unknown>): number {
  const rate = rateFor(text(e.provider), text(e.model));
  return (num(e.inputTokens) * rate.input + num(e.outputTokens) * rate.output) / 1_000_000;
}

export const isMonth = (v: string): boolean => /^\d{4}-(0[1-9]|1[0-2])$/.test(v);

export function previousMonth(month: string): string {
  const [y, m] = month.split("-").map(Number) as [number, number];
  return m === 1 ? `${y - 1}-12` : `${y}-${String(m - 1).padStart(2, "0")}`;
}

const inMonth = (iso: string, month: string) => iso.startsWith(month);

export const clientProjects = (store: Store, org: Org): Project[] => store.state.projects.filter((p) => p.orgId === org.id && p.kind === "workspace");

function usageOf(store: Store, projectId: string, month: string): UsageEvent[] {
  return store.state.usage.filter((u) => u.projectId === projectId && inMonth(u.receivedAt, month));
}

const sumCost = (events: UsageEvent[]) => events.reduce((n, u) => n + eventCost(u.event), 0);

export function clientSummary(store: Store, org: Org, month: string): Record<string, unknown> {
  const clients = clientProjects(store, org).map((p) => {
    const usage = usageOf(store, p.id, month);
    return {
      projectId: p.id,
      projectName: p.name,
      providers: [...new Set(usage.map((u) => text(u.event.provider)).filter(Boolean))],
      taskCount: store.state.tasks.filter((t) => t.projectId === p.id && inMonth(t.createdAt, month)).length,
      messageCount: store.state.messages.filter((m) => m.projectId === p.id && inMonth(m.createdAt, month)).length,
      mtdCostCents: Math.round(sumCost(usage)),
      previousMonthCostCents: Math.round(sumCost(usageOf(store, p.id, previousMonth(month)))),
    };
  });
  return { clients, totalCostCents: clients.reduce((n, c) => n + c.mtdCostCents, 0) };
}

export interface AgentLine {
  agentName: string;
  provider: string;
  inputTokens: number;
  outputTokens: number;
  callCount: number;
  costCents: number;
}

export interface ClientDetail {
  totalCostCents: number;
  totalInputTokens: number;
  totalOutputTokens: number;
  taskCount: number;
  daily: { date: string; costCents: number; callCount: number }[];
  agents: AgentLine[];
}

export function clientDetail(store: Store, project: Project, month: string): ClientDetail {
  const usage = usageOf(store, project.id, month);
  const daily = new Map<string, { cost: number; calls: number }>();
  const agents = new Map<string, AgentLine & { exact: number }>();
  for (const u of usage) {
    const cost = eventCost(u.event);
    const date = u.receivedAt.slice(0, 10);
    const day = daily.get(date) ?? { cost: 0, calls: 0 };
    daily.set(date, { cost: day.cost + cost, calls: day.calls + 1 });
    const agentName = text(u.event.agentName) || "Unknown agent";
    const provider = text(u.event.provider);
    const key = `${agentName}\u0000${provider}`;
    const a = agents.get(key) ?? { agentName, provider, inputTokens: 0, outputTokens: 0, callCount: 0, costCents: 0, exact: 0 };
    a.inputTokens += num(u.event.inputTokens);
    a.outputTokens += num(u.event.outputTokens);
    a.callCount += 1;
    a.exact += cost;
    agents.set(key, a);
  }
  return {
    totalCostCents: Math.round(sumCost(usage)),
    totalInputTokens: usage.reduce((n, u) => n + num(u.event.inputTokens), 0),
    totalOutputTokens: usage.reduce((n, u) => n + num(u.event.outputTokens), 0),
    taskCount: store.state.tasks.filter((t) => t.projectId === project.id && inMonth(t.createdAt, month)).length,
    daily: [...daily].sort(([a], [b]) => a.localeCompare(b)).map(([date, d]) => ({ date, costCents: Math.round(d.cost), callCount: d.calls })),
    agents: [...agents.values()].map(({ exact, ...a }) => ({ ...a, costCents: Math.round(exact) })),
  };
}
