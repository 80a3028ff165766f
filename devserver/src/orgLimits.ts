// What an organization's plan allows, as the operations console reads it, and
// which plans keep the client ledger.
import { ApiError } from "./http/errors.ts";
import { planById } from "./plans.ts";
import type { Store, Org } from "./store.ts";

export interface OrgLimits {
  maxProjects: number;
  maxMembers: number;
  maxAgents: number;
  maxMessagesPerDay: number;
  maxStorageBytes: number;
}

// Large enough that the console reads it as unlimited.
export const kUnlimited = 1_000_000;
const kMiB = 1024 * 1024;

// Per organization, or per seat where the plan is sold by the seat.
const kPlanLimits: Record<string, OrgLimits> = {
  free: { maxProjects: 3, maxMembers: 1, maxAgents: 10, maxMessagesPerDay: 200, maxStorageBytes: 250 * kMiB },
  pro: { maxProjects: 25, maxMembers: 2, maxAgents: 25, maxMessagesPerDay: 2000, maxStorageBytes: 2048 * kMiB },
  team: { maxProjects: kUnlimited, maxMembers: kUnlimited, maxAgents: 25, maxMessagesPerDay: 5000, maxStorageBytes: 5120 * kMiB },
  "agency-starter": { maxProjects: 5, maxMembers: kUnlimited, maxAgents: 25, maxMessagesPerDay: 5000, maxStorageBytes: 5120 * kMiB },
};

export function orgLimits(store: Store, org: Org): OrgLimits {
  const base = kPlanLimits[org.plan] ?? kPlanLimits.free;
  if (!planById(org.plan)?.perSeat) return base;
  const seats = Math.max(1, store.state.subscriptions.find((s) => s.orgId === org.id)?.quantity ?? 1);
  const perSeat = (n: number) => (n >= kUnlimited ? n : n * seats);
  return {
    maxProjects: base.maxProjects,
    maxMembers: base.maxMembers,
    maxAgents: perSeat(base.maxAgents),
    maxMessagesPerDay: perSeat(base.maxMessagesPerDay),
    maxStorageBytes: perSeat(base.maxStorageBytes),
  };
}

export const hasClientLedger = (plan: string): boolean => planById(plan)?.agency === true;

export const ledgerRequired = (): ApiError => new ApiError(402, "PLAN_REQUIRED", "Client Ledger requires an Agency plan");
