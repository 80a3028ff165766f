// The client ledger's calls: the month's clients, one client's detail, its
// reports, and storing or clearing a project's client API keys.
import { apiFetch, kDownloadTimeLimitMs, readJson } from "../../api/request.ts";
import { errorEnvelope } from "../../api/errorExtraction.ts";
import { reportFileName, type KeyProvider } from "./ledgerRules.ts";

export interface ClientRow {
  projectId: string;
  projectName: string;
  providers: string[];
  taskCount: number;
  messageCount: number;
  mtdCostCents: number;
  previousMonthCostCents: number;
}

export interface ClientSummary {
  clients: ClientRow[];
  totalCostCents: number;
}

export interface ClientDetail {
  totalCostCents: number;
  totalInputTokens: number;
  totalOutputTokens: number;
  taskCount: number;
  daily: { date: string; costCents: number; callCount: number }[];
  agents: { agentName: string; provider: string; inputTokens: number; outputTokens: number; callCount: number; costCents: number }[];
}

export class ClientLedgerNotEnabledError extends Error {
  constructor(message = "Client Ledger requires an Agency plan") {
    super(message);
    this.name = "ClientLedgerNotEnabledError";
  }
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const num = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);
const str = (v: unknown): string => (typeof v === "string" ? v : "");
const rows = (v: unknown): Record<string, unknown>[] => (Array.isArray(v) ? v.filter(isObject) : []);

async function failure(res: Response, fallback: string): Promise<Error> {
  const message = errorEnvelope(await readJson(res)).message;
  return new Error(message || `${fallback}: ${res.status}`);
}

async function dataOf(res: Response, fallback: string): Promise<Record<string, unknown>> {
  if (!res.ok) throw await failure(res, fallback);
  const body = await readJson(res);
  return isObject(body) && isObject(body.data) ? body.data : {};
}

const reportPath = (orgId: string, projectId: string) => `/api/orgs/${encodeURIComponent(orgId)}/reports/client/${encodeURIComponent(projectId)}`;

export async function fetchClientSummary(orgId: string, month: string): Promise<ClientSummary> {
  const res = await apiFetch(`/api/orgs/${encodeURIComponent(orgId)}/reports/clients`, { query: { month } });
  const data = await dataOf(res, "Failed to fetch client summary");
  return {
    clients: rows(data.clients).map((c) => ({
      projectId: str(c.projectId),
      projectName: str(c.projectName),
      providers: Array.isArray(c.providers) ? c.providers.filter((p): p is string => typeof p === "string") : [],
      taskCount: num(c.taskCount),
      messageCount: num(c.messageCount),
      mtdCostCents: num(c.mtdCostCents),
      previousMonthCostCents: num(c.previousMonthCostCents),
    })),
    totalCostCents: num(data.totalCostCents),
  };
}

export async function fetchClientDetail(orgId: string, projectId: string, month: string): Promise<ClientDetail> {
  const res = await apiFetch(reportPath(orgId, projectId), { query: { month, format: "json" } });
  const d = await dataOf(res, "Failed to fetch client detail");
  return {
    totalCostCents: num(d.totalCostCents),
    totalInputTokens: num(d.totalInputTokens),
    totalOutputTokens: num(d.totalOutputTokens),
    taskCount: num(d.taskCount),
    daily: rows(d.daily).map((x) => ({ date: str(x.date), costCents: num(x.costCents), callCount: num(x.callCount) })),
    agents: rows(d.agents).map((a) => ({
      agentName: str(a.agentName),
      provider: str(a.provider),
      inputTokens: num(a.inputTokens),
      outputTokens: num(a.outputTokens),
      callCount: num(a.callCount),
      costCents: num(a.costCents),
    })),
  };
}

export async function fetchClientReport(orgId: string, projectId: string, month: string, format: "csv" | "pdf"): Promise<{ blob: Blob; fileName: string }> {
  const res = await apiFetch(reportPath(orgId, projectId), { query: { month, format }, timeLimitMs: kDownloadTimeLimitMs });
  if (!res.ok) throw await failure(res, "Failed to download report");
  return { blob: await res.blob(), fileName: reportFileName(res.headers.get("Content-Disposition"), month, format) };
}

// Keys to store, or null to clear a stored one; answers the providers changed.
export async function updateClientApiKeys(projectId: string, keys: Partial<Record<KeyProvider, string | null>>): Promise<string[]> {
  const res = await apiFetch(`/api/projects/${encodeURIComponent(projectId)}/credentials`, { method: "PATCH", body: keys });
  const body = await readJson(res);
  if (!res.ok) {
    const { code, message } = errorEnvelope(body);
    if (res.status === 402) throw new ClientLedgerNotEnabledError();
    if (code === "PLAN_REQUIRED") throw new ClientLedgerNotEnabledError(message);
    throw new Error(message || `Failed to update project credentials: ${res.status}`);
  }
  const data = isObject(body) && isObject(body.data) ? body.data : {};
  return Array.isArray(data.updated) ? data.updated.filter((p): p is string => typeof p === "string") : [];
}
