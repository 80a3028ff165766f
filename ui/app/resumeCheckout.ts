// Finishing a plan choice made before signing in: checkout with the payment
// provider, or the billing section when no checkout is needed.
import { apiFetch, readJson } from "../api/request.ts";
import { orgStore } from "../session/orgStore.ts";
import { extractErrorMessage } from "../api/errorExtraction.ts";
import { tabStorage } from "../platform/tabStorage.ts";

export type CheckoutOutcome = "leaving" | "staying";

export interface CheckoutNavigation {
  setFragment(fragment: string): void;
  leaveFor(url: string): void;
}

export const pageNavigation: CheckoutNavigation = {
  setFragment: (fragment) => {
    window.location.hash = fragment;
  },
  leaveFor: (url) => window.location.assign(url),
};

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

// Only the payment provider's web page may be the target; anything else
// (a script or data address) is refused.
function isWebUrl(url: string): boolean {
  try {
    const u = new URL(url);
    return u.protocol === "https:" || u.protocol === "http:";
  } catch {
    return false;
  }
}

export async function resumeCheckout(
  planId: string,
  baseUrl: string,
  token: string,
  username: string,
  nav: CheckoutNavigation = pageNavigation,
): Promise<CheckoutOutcome> {
  const orgs = orgStore.getState();
  if (orgStore.getState().orgs.length === 0) await orgs.loadOrgs(baseUrl, token).catch(() => {});
  if (orgStore.getState().orgs.length === 0) await orgs.createOrg(baseUrl, token, `${username}'s Workspace`);
  const { orgs: list, activeOrgId } = orgStore.getState();
  const org = list.find((o) => o.id === activeOrgId) ?? list[0];
  if (!org) throw new Error("Could not resolve an org for checkout");

  if (org.plan === planId) {
    tabStorage.set("billingBanner", JSON.stringify({ kind: "already-on-plan", plan: planId }));
    nav.setFragment("settings/billing");
    return "staying";
  }
  if (org.plan !== "free") {
    tabStorage.set("billingBanner", JSON.stringify({ kind: "switch-needed", currentPlan: org.plan, requestedPlan: planId }));
    nav.setFragment("settings/billing");
    return "staying";
  }
  const res = await apiFetch("/api/billing/checkout", { baseUrl, auth: { bearer: token }, method: "POST", body: { orgId: org.id, plan: planId, quantity: 1 } });
  const body = await readJson(res);
  const url = isObject(body) && typeof body.url === "string" ? body.url : "";
  if (!res.ok || !url) {
    throw new Error(extractErrorMessage(body, `Checkout creation failed (${res.status})`));
  }
  if (!isWebUrl(url)) throw new Error(`Checkout creation failed (${res.status})`);
  nav.leaveFor(url);
  return "leaving";
}
