// The staff calls: the report queue, resolving reports, and acting on posts,
// ratings, agents and accounts.
import { currentBaseUrl, currentToken } from "../../api/request.ts";
import { dataOf, trustSafetyRequest } from "../../boards/trustSafety.ts";
import type { ModerationReport, StaffCall } from "./reportCardRules.ts";

export interface ReportPage {
  reports: ModerationReport[];
  cursor: string | null;
  hasMore: boolean;
}

export interface ReportQuery {
  status: string;
  kind: string;
  cursor?: string | null;
}

const enc = encodeURIComponent;
const call = (path: string, opts: Parameters<typeof trustSafetyRequest>[3] = {}) => trustSafetyRequest(currentBaseUrl(), currentToken(), path, opts);

export async function listReports(q: ReportQuery): Promise<ReportPage> {
  const body = (await call("/api/admin/reports", { query: { status: q.status || "open", kind: q.kind || undefined, cursor: q.cursor ?? undefined } })) as Record<string, unknown> | null;
  const data = body?.data;
  const meta = (body?.meta ?? {}) as Record<string, unknown>;
  return { reports: Array.isArray(data) ? (data as ModerationReport[]) : [], cursor: typeof meta.cursor === "string" ? meta.cursor : null, hasMore: meta.hasMore === true };
}

export async function runStaffCall(report: ModerationReport, c: StaffCall, text: string): Promise<unknown> {
  const reason = text.trim();
  switch (c.kind) {
    case "resolve":
      return dataOf(await call(`/api/admin/reports/${enc(report.id)}`, { method: "PATCH", body: { status: c.status, resolutionNote: reason || null } }));
    case "message":
      return dataOf(await call(`/api/admin/messages/${enc(c.id)}`, { method: "PATCH", body: { moderationStatus: c.moderationStatus, reason, reportId: report.id } }));
    case "rating":
      return dataOf(await call(`/api/admin/ratings/${enc(c.id)}`, { method: "PATCH", body: { removed: c.removed, reason, reportId: report.id } }));
    case "agent":
      return dataOf(await call(`/api/admin/agents/${enc(c.id)}`, { method: "PATCH", body: { suspended: c.suspended, reason, reportId: report.id } }));
    case "user":
      return dataOf(await call(`/api/admin/users/${enc(c.id)}`, { method: "PATCH", body: { suspended: c.suspended, reason, reportId: report.id } }));
  }
}
