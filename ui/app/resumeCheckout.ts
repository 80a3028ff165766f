// Finishing a plan choice made before signing in: checkout with the payment
// provider, or the billing section when no checkout is needed.
import { orgStore } from "../session/orgStore.ts";
import { tabStorage } from "../platform/tabStorage.ts";
import { followPaymentPage, requestCheckout } from "../billing/billingApi.ts";

export type CheckoutOutcome = "in-app-nav" | "redirected-to-stripe";

export interface CheckoutNavigation {
  setFragment(fragment: string): void;
  leaveFor(url: string): void;
}

export const pageNavigation: CheckoutNavigation = {
  setFragment: (fragment) => {
    window.location.hash = fragment;
  },
  leaveFor: followPaymentPage,
};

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
    return "in-app-nav";
  }
  if (org.plan !== "free") {
    tabStorage.set("billingBanner", JSON.stringify({ kind: "switch-needed", currentPlan: org.plan, requestedPlan: planId }));
    nav.setFragment("settings/billing");
    return "in-app-nav";
  }
  const page = await requestCheckout(org.id, planId, 1, { baseUrl, token });
  if ("error" in page) throw new Error(page.error);
  nav.leaveFor(page.url);
  return "redirected-to-stripe";
}
