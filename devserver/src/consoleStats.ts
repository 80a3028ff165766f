// The operations console's figures, derived from what happened in an
// organization's projects: messages, agent replies, usage reports, uploads.
import type { Org, ServerMessage, Store } from "./store.ts";

export const kStatsRanges: Record<string, number> = { "1d": 1, "24h": 1, "7d": 7, "30d": 30, "90d": 90 };
const kDayMs = 24 * 3600 * 1000;

export const utcDate = (ms: number): string => new Date(ms).toISOString().slice(0, 10);

interface Counts {
  prompts: number;
  responses: number;
  errors: number;
}

// A prompt is what a person or a script writes; agents answer with responses
// or errors.
function countInto(c: Counts, m: ServerMessage): void {
  if (m.senderType !== "agent") {
    if (m.type === "message") c.prompts += 1;
  } else if (m.type === "error") c.errors += 1;
  else if (m.type === "response") c.responses += 1;
}

const zero = (): Counts => ({ prompts: 0, responses: 0, errors: 0 });

export function orgStats(store: Store, org: Org, range: string, now: number): Record<string, unknown> {
  const days = kStatsRanges[range] ?? 7;
  const todayStart = Date.parse(utcDate(now));
  const since = todayStart - (days - 1) * kDayMs;
  const projects = store.state.projects.filter((p) => p.orgId === org.id && p.kind !== "thread");
  const projectIds = new Set(projects.map((p) => p.id));
  const all = store.state.messages.filter((m) => projectIds.has(m.projectId));
  const inRange = all.filter((m) => Date.parse(m.createdAt) >= since);

  const byDay = new Map<string, Counts>();
  for (let i = 0; i < days; i++) byDay.set(utcDate(since + i * kDayMs), zero());
  const byProject = new Map<string, Counts>();
  const totals = zero();
  for (const m of inRange) {
    countInto(totals, m);
    const day = byDay.get(m.createdAt.slice(0, 10));
    if (day) countInto(day, m);
    let p = byProject.get(m.projectId);
    if (!p) byProject.set(m.projectId, (p = zero()));
    countInto(p, m);
  }

  // Response time: from the message answered to the agent's reply.
  const byId = new Map(all.map((m) => [m.id, m]));
  const durations: number[] = [];
  for (const m of inRange) {
    if (m.senderType !== "agent" || !m.parentMessageId) continue;
    const parent = byId.get(m.parentMessageId);
    if (parent) durations.push(Math.max(0, Date.parse(m.createdAt) - Date.parse(parent.createdAt)));
  }
  const num = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);
  const usage = store.state.usage.filter((u) => projectIds.has(u.projectId) && Date.parse(u.receivedAt) >= since);
  const totalTokens = usage.reduce((n, u) => n + num(u.event.inputTokens) + num(u.event.outputTokens), 0);
  const names = new Map(projects.map((p) => [p.id, p.name]));
  const storageUsedBytes = store.state.attachments.filter((a) => projectIds.has(a.projectId)).reduce((n, a) => n + a.fileSize, 0);

  return {
    range,
    totalPrompts: totals.prompts,
    totalResponses: totals.responses,
    totalErrors: totals.errors,
    errorRate: totals.prompts > 0 ? Math.round((totals.errors / totals.prompts) * 1000) / 10 : 0,
    avgDurationMs: durations.length > 0 ? Math.round(durations.reduce((a, b) => a + b, 0) / durations.length) : 0,
    totalTokens,
    byDay: [...byDay].map(([date, c]) => ({ date, ...c })),
    byProject: [...byProject].map(([projectId, c]) => ({ projectId, projectName: names.get(projectId) ?? null, ...c })),
    quotaUsage: {
      projects: projects.length,
      members: org.members.length,
      messagesLast24h: all.filter((m) => Date.parse(m.createdAt) > now - kDayMs).length,
    },
    storageUsedBytes,
  };
}
