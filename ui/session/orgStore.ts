// The user's organizations and the administration data of the active one.
import { create } from "zustand";
import { apiFetch, readJson } from "../api/request.ts";
import { classifyLoadError, networkLoadError, type LoadError } from "../api/classifyLoadError.ts";
import { extractErrorMessage } from "../api/errorExtraction.ts";

export interface Org {
  id: string;
  name: string;
  plan: string;
  role: string;
  slug?: string;
  isPersonal?: boolean;
  // The plan's limits and features, as the operations console reads them.
  maxProjects?: number;
  maxMembers?: number;
  maxAgents?: number;
  maxMessagesPerDay?: number;
  maxStorageBytes?: number;
  clientLedgerEnabled?: boolean;
}

export type StatsRange = "1d" | "24h" | "7d" | "30d" | "90d";

export interface OrgState {
  orgs: Org[];
  activeOrgId: string | null;
  stats: unknown;
  agents: unknown[];
  liveAgents: unknown[];
  auditEntries: unknown[];
  loadingStats: boolean;
  loadingAgents: boolean;
  loadingAudit: boolean;
  statsError: LoadError | null;
  agentsError: LoadError | null;
  auditError: LoadError | null;
  loadOrgs(baseUrl: string, token: string): Promise<void>;
  setActiveOrg(id: string | null): void;
  loadStats(baseUrl: string, token: string, orgId: string, range?: StatsRange): Promise<void>;
  loadAgents(baseUrl: string, token: string, orgId: string): Promise<void>;
  loadAudit(baseUrl: string, token: string, orgId: string): Promise<void>;
  createOrg(baseUrl: string, token: string, name: string): Promise<Org | null>;
}

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

const asList = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);

export const initialOrgState = {
  orgs: [] as Org[],
  activeOrgId: null as string | null,
  stats: null as unknown,
  agents: [] as unknown[],
  liveAgents: [] as unknown[],
  auditEntries: [] as unknown[],
  loadingStats: false,
  loadingAgents: false,
  loadingAudit: false,
  statsError: null as LoadError | null,
  agentsError: null as LoadError | null,
  auditError: null as LoadError | null,
};

export const orgStore = create<OrgState>()((set, get) => {
  // One load of the administration data: the request, the classification of
  // a failure, and the loading flag cleared whatever happens.
  async function adminLoad(
    baseUrl: string,
    token: string,
    orgId: string,
    path: string,
    label: string,
    flag: "loadingStats" | "loadingAgents" | "loadingAudit",
    onSuccess: (body: unknown) => Partial<OrgState>,
    onFailure: (error: LoadError) => Partial<OrgState>,
  ): Promise<void> {
    set({ [flag]: true } as Partial<OrgState>);
    try {
      const res = await apiFetch(path, { baseUrl, auth: { bearer: token } });
      const body = await readJson(res);
      if (res.ok) set(onSuccess(body));
      else set(onFailure(classifyLoadError(res.status, body, label, orgId, get().orgs)));
    } catch (e) {
      set(onFailure(networkLoadError(label, e)));
    } finally {
      set({ [flag]: false } as Partial<OrgState>);
    }
  }

  return {
    ...initialOrgState,

    loadOrgs: async (baseUrl, token) => {
      const res = await apiFetch("/api/orgs", { baseUrl, auth: { bearer: token } });
      if (!res.ok) throw new Error(`Failed to load orgs: ${res.status}`);
      const body = await readJson(res);
      const orgs = (isObject(body) ? asList(body.orgs) : []) as Org[];
      const { activeOrgId } = get();
      const first = orgs[0];
      const keep = activeOrgId !== null && orgs.some((o) => o.id === activeOrgId);
      set({ orgs, activeOrgId: first && !keep ? first.id : activeOrgId });
    },

    setActiveOrg: (id) =>
      set({ activeOrgId: id, stats: null, agents: [], liveAgents: [], auditEntries: [], statsError: null, agentsError: null, auditError: null }),

    loadStats: (baseUrl, token, orgId, range = "7d") =>
      adminLoad(
        baseUrl,
        token,
        orgId,
        `/api/orgs/${encodeURIComponent(orgId)}/stats?range=${encodeURIComponent(range)}`,
        "usage stats",
        "loadingStats",
        (body) => ({ stats: body, statsError: null }),
        (error) => ({ stats: null, statsError: error }),
      ),

    loadAgents: (baseUrl, token, orgId) =>
      adminLoad(
        baseUrl,
        token,
        orgId,
        `/api/orgs/${encodeURIComponent(orgId)}/agents`,
        "agents",
        "loadingAgents",
        (body) => {
          const data = isObject(body) && isObject(body.data) ? body.data : {};
          return { agents: asList(data.registered), liveAgents: asList(data.live), agentsError: null };
        },
        (error) => ({ agents: [], liveAgents: [], agentsError: error }),
      ),

    loadAudit: (baseUrl, token, orgId) =>
      adminLoad(
        baseUrl,
        token,
        orgId,
        `/api/orgs/${encodeURIComponent(orgId)}/audit?limit=20`,
        "activity",
        "loadingAudit",
        (body) => {
          const entries = isObject(body) ? (Array.isArray(body.data) ? body.data : asList(body.entries)) : [];
          return { auditEntries: entries, auditError: null };
        },
        (error) => ({ auditEntries: [], auditError: error }),
      ),

    createOrg: async (baseUrl, token, name) => {
      const res = await apiFetch("/api/orgs", { baseUrl, auth: { bearer: token }, method: "POST", body: { name } });
      const body = await readJson(res);
      if (!res.ok) throw new Error(extractErrorMessage(body, `Failed to create organization (${res.status})`));
      await get().loadOrgs(baseUrl, token);
      return isObject(body) && isObject(body.org) ? (body.org as unknown as Org) : null;
    },
  };
});
