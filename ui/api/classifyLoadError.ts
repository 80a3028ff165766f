// Whether a failed organization load means the plan lacks the feature.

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

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

// `body` is the reply's parsed JSON (null when unreadable).
export function classifyLoadError(status: number, body: unknown, label: string, orgId: string, orgs: readonly OrgPlanLookup[]): LoadError {
  let code: string | undefined;
  let message: string | undefined;
  if (isObject(body)) {
    const error = body.error;
    if (isObject(error)) {
      if (typeof error.code === "string") code = error.code;
      if (typeof error.message === "string") message = error.message;
    } else {
      if (typeof body.code === "string") code = body.code;
      if (typeof error === "string") message = error;
    }
  }
  const plan = orgs.find((o) => o.id === orgId)?.plan;
  const restricted = typeof plan === "string" && !kUnrestrictedPlans.includes(plan);
  const planRequired = code === "PLAN_REQUIRED" || status === 402 || (status === 403 && restricted && code !== "INSUFFICIENT_SCOPE");
  if (planRequired) return { kind: "plan-required", message: message || kPlanRequiredMessage };
  return { kind: "error", message: message || `Failed to load ${label} (${status})` };
}

export function networkLoadError(label: string, e: unknown): LoadError {
  return { kind: "error", message: `Couldn't load ${label}: ${e instanceof Error ? e.message : String(e)}` };
}
