// Whether a failed organization load means the plan lacks the feature.
import { errorEnvelope } from "./errorExtraction.ts";

export interface LoadError {
  kind: "plan-required" | "error";
  message: string;
}

export interface OrgPlanLookup {
  id: string;
  plan?: string | null;
}

export const kPlanRequiredMessage = "This feature requires the Team or Agency plan";
const kUnrestrictedPlans = ["team", "agency-starter"];

// `body` is the reply's parsed JSON (null when unreadable).
export function classifyLoadError(status: number, body: unknown, label: string, orgId: string, orgs: readonly OrgPlanLookup[]): LoadError {
  const { code, message } = errorEnvelope(body);
  const plan = orgs.find((o) => o.id === orgId)?.plan;
  const restricted = typeof plan === "string" && !kUnrestrictedPlans.includes(plan);
  const planRequired = code === "PLAN_REQUIRED" || status === 402 || (status === 403 && restricted && code !== "INSUFFICIENT_SCOPE");
  if (planRequired) return { kind: "plan-required", message: message || kPlanRequiredMessage };
  return { kind: "error", message: message || `Failed to load ${label} (${status})` };
}

export function networkLoadError(label: string, e: unknown): LoadError {
  return { kind: "error", message: `Couldn't load ${label}: ${e instanceof Error ? e.message : String(e)}` };
}
