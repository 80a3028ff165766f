// The billing requests (plans, subscription, invoices, and the payment
// processor's checkout and customer-portal pages) and following those pages:
// for the settings pane's Billing section and a checkout resumed after sign-in.
import { apiFetch, readJson } from "../api/request.ts";
import { errorText, extractErrorMessage } from "../api/errorExtraction.ts";
import { isDesktop } from "../platform/hostIpc.ts";
import { openExternal } from "../platform/openExternal.ts";
import type { PlanInfo } from "../session/planCatalog.ts";

export interface Subscription {
  cancelAt?: number;
  currentPeriodEnd?: number;
}

export interface SubscriptionReply {
  subscription: Subscription | null;
  paymentFailed: boolean;
  billingStatus: string | null;
}

export interface Invoice {
  id: string;
  number?: string;
  date: number;
  amount: number;
  currency: string;
  status: string;
  pdfUrl?: string;
}

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

const seconds = (v: unknown): number | undefined => (typeof v === "number" && Number.isFinite(v) ? v : undefined);

export async function fetchPlans(): Promise<PlanInfo[]> {
  const res = await apiFetch("/api/billing/plans", { auth: "none" });
  if (!res.ok) throw new Error(`Failed to fetch plans: ${res.status}`);
  const body = await readJson(res);
  return isObject(body) && Array.isArray(body.plans) ? (body.plans.filter((p) => isObject(p) && typeof p.id === "string") as unknown as PlanInfo[]) : [];
}

// A failed status counts as no subscription.
export async function fetchSubscription(orgId: string): Promise<SubscriptionReply> {
  const res = await apiFetch("/api/billing/subscription", { query: { orgId } });
  const body = await readJson(res);
  if (!res.ok || !isObject(body)) return { subscription: null, paymentFailed: false, billingStatus: null };
  const sub = isObject(body.subscription) ? body.subscription : null;
  return {
    subscription: sub ? { cancelAt: seconds(sub.cancelAt), currentPeriodEnd: seconds(sub.currentPeriodEnd) } : null,
    paymentFailed: body.paymentFailed === true,
    billingStatus: typeof body.billingStatus === "string" ? body.billingStatus : null,
  };
}

export async function fetchInvoices(orgId: string): Promise<Invoice[]> {
  const res = await apiFetch("/api/billing/invoices", { query: { orgId } });
  if (!res.ok) throw new Error(`Failed to fetch invoices: ${res.status}`);
  const body = await readJson(res);
  if (!isObject(body) || !Array.isArray(body.invoices)) return [];
  return body.invoices.filter(isObject).map((i) => ({
    id: String(i.id),
    number: typeof i.number === "string" ? i.number : undefined,
    date: seconds(i.date) ?? 0,
    amount: typeof i.amount === "number" ? i.amount : 0,
    currency: typeof i.currency === "string" ? i.currency : "usd",
    status: typeof i.status === "string" ? i.status : "",
    pdfUrl: typeof i.pdfUrl === "string" ? i.pdfUrl : undefined,
  }));
}

export type PaymentPage = { url: string } | { error: string; status: number };

// Asks for a checkout or customer-portal page. Only a web address counts as
// one: anything else (a script or data address) is refused as a failure.
// `via` names the service and session when the caller holds them already.
export interface Via {
  baseUrl: string;
  token: string;
}

async function paymentPage(path: string, body: object, fallback: (status: number) => string, via?: Via): Promise<PaymentPage> {
  try {
    const res = await apiFetch(path, { method: "POST", body, ...(via ? { baseUrl: via.baseUrl, auth: { bearer: via.token } } : {}) });
    const reply = await readJson(res);
    const url = isObject(reply) && typeof reply.url === "string" ? reply.url : "";
    if (res.ok && isWebUrl(url)) return { url };
    return { error: extractErrorMessage(reply, fallback(res.status)), status: res.status };
  } catch (e) {
    return { error: `Network error: ${errorText(e)}`, status: 0 };
  }
}

export const requestCheckout = (orgId: string, plan: string, quantity: number, via?: Via): Promise<PaymentPage> =>
  paymentPage("/api/billing/checkout", { orgId, plan, quantity }, (status) => `Checkout creation failed (${status})`, via);

export const requestPortal = (orgId: string): Promise<PaymentPage> => paymentPage(`/api/billing/portal`, { orgId }, (status) => `Could not open the billing portal (${status})`);

export function isWebUrl(url: string): boolean {
  try {
    const u = new URL(url);
    return u.protocol === "https:" || u.protocol === "http:";
  } catch {
    return false;
  }
}

// The browser page goes to the processor; the desktop program, whose window
// shows only the app, hands the page to the system's browser.
export function followPaymentPage(url: string): void {
  if (isDesktop) void openExternal(url).catch((e: unknown) => console.error("[BillingPage] opening the payment page failed:", e));
  else window.location.assign(url);
}
