// The operations console's rules, apart from its panels: trends, quota rings,
// audit lines, where a registered agent is live, and reading the replies.

export type TrendDirection = "up" | "down" | "flat";

export interface Trend {
  direction: TrendDirection;
  pct: number;
}

const sum = (xs: readonly number[]) => xs.reduce((a, b) => a + b, 0);

// Compares the later half of a daily series with the earlier half.
export function trendOf(series: readonly number[]): Trend {
  if (series.length < 2) return { direction: "flat", pct: 0 };
  const half = Math.floor(series.length / 2);
  const first = sum(series.slice(0, half));
  const second = sum(series.slice(half));
  if (first === 0 && second === 0) return { direction: "flat", pct: 0 };
  if (first === 0) return { direction: "up", pct: 100 };
  const change = Math.round(((second - first) / first) * 100);
  return { direction: change > 0 ? "up" : change < 0 ? "down" : "flat", pct: Math.abs(change) };
}

export const trendMark = (t: Trend): string | null => (t.direction === "flat" ? null : `${t.direction === "up" ? "▲" : "▼"} ${t.pct}%`);

export const kChartColors = { blue: "#3b82f6", green: "#22c55e", red: "#ef4444", purple: "#a855f7", orange: "#f97316", yellow: "#eab308" };
export const kProjectColors = [kChartColors.blue, kChartColors.green, kChartColors.purple, kChartColors.orange, kChartColors.red, kChartColors.yellow];

// ---- quota rings

// A maximum this large, on a ring without a unit, means no limit.
export const kUnlimitedFrom = 10_000;
const kMiB = 1024 * 1024;

export interface QuotaRing {
  label: string;
  current: number;
  // 0 to 1 of the ring filled.
  fraction: number;
  color: string;
  maxText: string;
}

export function quotaRing(label: string, current: number, max: number, unit?: string): QuotaRing {
  const unlimited = unit === undefined && max >= kUnlimitedFrom;
  const fraction = unlimited || max <= 0 ? 0 : Math.min(current / max, 1);
  const color = fraction > 0.9 ? kChartColors.red : fraction > 0.7 ? kChartColors.orange : kChartColors.green;
  return { label, current, fraction, color, maxText: unlimited ? "/∞" : `/${max}${unit ? ` ${unit}` : ""}` };
}

export interface QuotaLimits {
  maxProjects?: number;
  maxMembers?: number;
  maxAgents?: number;
  maxMessagesPerDay?: number;
  maxStorageBytes?: number;
}

const mib = (bytes: number) => Math.round(bytes / kMiB);

export function quotaRings(stats: Stats, limits: QuotaLimits, activeAgents: number): QuotaRing[] {
  const n = (v: number | undefined) => (typeof v === "number" && Number.isFinite(v) ? v : 0);
  return [
    quotaRing("Projects", stats.quotaUsage.projects, n(limits.maxProjects)),
    quotaRing("Members", stats.quotaUsage.members, n(limits.maxMembers)),
    quotaRing("Agents", activeAgents, n(limits.maxAgents)),
    quotaRing("Msgs/24h", stats.quotaUsage.messagesLast24h, n(limits.maxMessagesPerDay)),
    quotaRing("Storage", mib(stats.storageUsedBytes), mib(n(limits.maxStorageBytes)), "MB"),
  ];
}

// ---- audit lines

export interface AuditEntry {
  id: string;
  action: string;
  details: Record<string, unknown>;
  resourceType?: string;
  actorType?: string;
  createdAt: string;
}

const kAuditIcons: Record<string, string> = {
  "message.send": "💬",
  "task.create": "📋",
  "task.update": "✅",
  "task.delete": "🗑️",
  "agent.register": "🤖",
  "api_key.create": "🔑",
  "attachment.upload": "📎",
  "webhook.create": "🔗",
};

export const auditIcon = (action: string): string => kAuditIcons[action] ?? "●";

export function auditText(e: AuditEntry): string {
  const spaced = e.action.replace(/\./g, " ");
  const action = spaced.charAt(0).toUpperCase() + spaced.slice(1);
  const d = e.details;
  const pick = [d.name, d.title, d.projectName, e.resourceType].find((v) => typeof v === "string" && v !== "");
  return pick === undefined ? action : `${action} - ${pick as string}`;
}

export const auditActor = (actorType: string | undefined): string => (actorType === "system" ? "System" : actorType === "apiKey" ? "API Key" : "User");

// ---- the agent fleet

export interface FleetAgent {
  id: string;
  name: string;
  provider?: string;
  machineName?: string;
  kind?: string;
  status: string;
  isOnline: boolean;
  assignments: unknown[];
}

export interface LiveEntry {
  projectName?: string;
  data?: {
    isAgent?: boolean;
    agentId?: string;
    agentName?: string;
    agents?: { agentId?: string; agentName?: string }[];
  };
}

const sameName = (a: string | undefined, b: string) => a !== undefined && a.toLowerCase() === b.toLowerCase();

export function liveEntryMatches(agent: Pick<FleetAgent, "id" | "name">, entry: LiveEntry): boolean {
  const d = entry.data;
  if (!d?.isAgent) return false;
  if (d.agentId === agent.id) return true;
  const list = Array.isArray(d.agents) ? d.agents : undefined;
  if (list?.some((a) => (a.agentId ? a.agentId === agent.id : sameName(a.agentName, agent.name)))) return true;
  return !d.agentId && list === undefined && sameName(d.agentName, agent.name);
}

// The projects where the agent is live, each once.
export function liveProjects(agent: Pick<FleetAgent, "id" | "name">, live: readonly LiveEntry[]): string[] {
  const names = live.filter((e) => liveEntryMatches(agent, e)).map((e) => e.projectName ?? "");
  return [...new Set(names.filter((n) => n !== ""))];
}

export function fleetLine(agent: FleetAgent, live: readonly LiveEntry[]): string {
  const projects = liveProjects(agent, live);
  if (projects.length > 0) return `Live in ${projects.join(", ")}`;
  if (agent.assignments.length > 0) return `${agent.assignments.length} project(s) assigned`;
  return "No projects";
}

// ---- reading the replies

export interface DayStats {
  date: string;
  prompts: number;
  responses: number;
  errors: number;
}

export interface ProjectStats {
  projectId: string;
  projectName: string | null;
  prompts: number;
  responses: number;
  errors: number;
}

export interface Stats {
  totalPrompts: number;
  totalResponses: number;
  totalErrors: number;
  errorRate: number;
  avgDurationMs: number;
  totalTokens: number;
  byDay: DayStats[];
  byProject: ProjectStats[];
  quotaUsage: { projects: number; members: number; messagesLast24h: number };
  storageUsedBytes: number;
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const num = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);
const str = (v: unknown): string | undefined => (typeof v === "string" ? v : undefined);
const list = (v: unknown): Record<string, unknown>[] => (Array.isArray(v) ? v.filter(isObject) : []);

// The statistics reply, each field defaulting to 0 or empty; the figures may
// also come wrapped in `data`.
export function readStats(raw: unknown): Stats | null {
  if (!isObject(raw)) return null;
  const s = isObject(raw.data) ? raw.data : raw;
  const q = isObject(s.quotaUsage) ? s.quotaUsage : {};
  return {
    totalPrompts: num(s.totalPrompts),
    totalResponses: num(s.totalResponses),
    totalErrors: num(s.totalErrors),
    errorRate: num(s.errorRate),
    avgDurationMs: num(s.avgDurationMs),
    totalTokens: num(s.totalTokens),
    byDay: list(s.byDay).map((d) => ({ date: str(d.date) ?? "", prompts: num(d.prompts), responses: num(d.responses), errors: num(d.errors) })),
    byProject: list(s.byProject).map((p) => ({
      projectId: str(p.projectId) ?? "",
      projectName: str(p.projectName) ?? null,
      prompts: num(p.prompts),
      responses: num(p.responses),
      errors: num(p.errors),
    })),
    quotaUsage: { projects: num(q.projects), members: num(q.members), messagesLast24h: num(q.messagesLast24h) },
    storageUsedBytes: num(s.storageUsedBytes),
  };
}

export function readAgents(raw: readonly unknown[]): FleetAgent[] {
  return raw.filter(isObject).map((a) => ({
    id: str(a.id) ?? "",
    name: str(a.name) ?? "",
    provider: str(a.provider),
    machineName: str(a.machineName) ?? undefined,
    kind: str(a.kind),
    status: str(a.status) ?? "active",
    isOnline: a.isOnline === true,
    assignments: Array.isArray(a.assignments) ? a.assignments : [],
  }));
}

export function readAudit(raw: readonly unknown[]): AuditEntry[] {
  return raw.filter(isObject).map((e, i) => ({
    id: str(e.id) ?? String(i),
    action: str(e.action) ?? "",
    details: isObject(e.details) ? e.details : {},
    resourceType: str(e.resourceType),
    actorType: str(e.actorType),
    createdAt: str(e.createdAt) ?? "",
  }));
}

// The error-rate series of the usage card: whole percentages per day.
export const dailyErrorRates = (days: readonly DayStats[]): number[] => days.map((d) => (d.prompts > 0 ? Math.round((d.errors / d.prompts) * 100) : 0));

// "Mar 5" on the axis, "Mar 5, 2026" in tooltips; the dates are UTC days.
const day = (iso: string) => new Date(`${iso}T00:00:00Z`);
export const axisDay = (iso: string): string => day(iso).toLocaleDateString("en-US", { month: "short", day: "numeric", timeZone: "UTC" });
export const tooltipDay = (iso: string): string => day(iso).toLocaleDateString("en-US", { month: "short", day: "numeric", year: "numeric", timeZone: "UTC" });

export const kFeedPlans = ["team", "agency-starter"];
