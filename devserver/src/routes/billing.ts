// Plans and their payment. The devserver stands in for the payment
// processor: its checkout page and customer portal are local pages whose
// buttons change the organization's subscription at once, and it keeps the
// subscriptions and invoices per organization.
import { randomBytes } from "node:crypto";
import type { Router } from "../http/router.ts";
import { badRequest, notFound } from "../http/errors.ts";
import { oneOf, optBool, optNumber, optString, reqString } from "../http/validate.ts";
import { requireUser } from "../auth.ts";
import { adminOrg, memberOrg } from "../access.ts";
import type { Services } from "../services.ts";
import type { Invoice, Org, Store, Subscription } from "../store.ts";
import { kPlanList, planById } from "../plans.ts";

export const kPlans = kPlanList.filter((p) => p.id !== "free").map((p) => p.id);

const kPeriodSeconds = 30 * 24 * 3600;
const kMaxSeats = 1000;

// A page of the stand-in processor: where to send the browser back to.
interface ProcessorPage {
  orgId: string;
  returnTo: string | null;
}

interface Checkout extends ProcessorPage {
  plan: string;
  quantity: number;
  done: boolean;
}

const escapeHtml = (s: string): string => s.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);

// The web page that asked: the app's origin, where the processor sends the
// browser back. Only web origins count.
function returnAddress(origin: string | string[] | undefined): string | null {
  if (typeof origin !== "string") return null;
  try {
    const u = new URL(origin);
    return u.protocol === "http:" || u.protocol === "https:" ? `${u.origin}/app#settings/billing` : null;
  } catch {
    return null;
  }
}

function page(title: string, body: string): { contentType: string; text: string } {
  return {
    contentType: "text/html; charset=utf-8",
    text: `<!doctype html><meta charset="utf-8"><title>${escapeHtml(title)}</title><style>body{font:15px system-ui,sans-serif;max-width:32rem;margin:3rem auto;padding:0 1rem;color:#222}button{font:inherit;padding:.4rem 1rem;margin:.2rem 0}label{display:block;margin:.6rem 0}</style><h1>${escapeHtml(title)}</h1>${body}`,
  };
}

const backLink = (returnTo: string | null): string => (returnTo ? `<p><a href="${escapeHtml(returnTo)}">Back to Tovanix</a></p>` : `<p>You can close this page and return to Tovanix.</p>`);

const dollars = (cents: number): string => `$${(cents / 100).toFixed(2)}`;

export function subscriptionOf(store: Store, orgId: string): Subscription | undefined {
  return store.state.subscriptions.find((s) => s.orgId === orgId);
}

export function registerBillingRoutes(r: Router, svc: Services): void {
  const { store } = svc;
  const checkouts = new Map<string, Checkout>();
  const portals = new Map<string, ProcessorPage>();
  const nowSeconds = () => Math.floor(svc.now() / 1000);

  const invoice = (org: Org, plan: string, quantity: number, status: string): Invoice => {
    const n = store.state.invoices.filter((i) => i.orgId === org.id).length + 1;
    const amount = (planById(plan)?.priceAmount ?? 0) * quantity;
    const inv: Invoice = { id: `in_${randomBytes(12).toString("hex")}`, orgId: org.id, number: `${org.slug.toUpperCase()}-${String(n).padStart(4, "0")}`, date: nowSeconds(), amount, currency: "usd", status };
    store.state.invoices.push(inv);
    return inv;
  };

  // The subscription the processor would hold after a paid checkout.
  const subscribe = (org: Org, plan: string, quantity: number): void => {
    store.state.subscriptions = store.state.subscriptions.filter((s) => s.orgId !== org.id);
    store.state.subscriptions.push({ orgId: org.id, plan, quantity, currentPeriodEnd: nowSeconds() + kPeriodSeconds, cancelAt: null, paymentFailed: false, billingStatus: "active" });
    org.plan = plan;
    invoice(org, plan, quantity, "paid");
  };

  r.get("/api/billing/plans", () => ({ json: { plans: kPlanList } }));

  r.get("/api/billing/subscription", (ctx) => {
    const { org } = memberOrg(store, ctx.query.get("orgId") ?? "", requireUser(svc, ctx));
    const sub = subscriptionOf(store, org.id);
    if (!sub) return { json: { subscription: null, paymentFailed: false, billingStatus: "none" } };
    const subscription: Record<string, unknown> = { plan: sub.plan, quantity: sub.quantity, currentPeriodEnd: sub.currentPeriodEnd };
    if (sub.cancelAt !== null) subscription.cancelAt = sub.cancelAt;
    return { json: { subscription, paymentFailed: sub.paymentFailed, billingStatus: sub.billingStatus } };
  });

  r.get("/api/billing/invoices", (ctx) => {
    const org = adminOrg(store, ctx.query.get("orgId") ?? "", requireUser(svc, ctx));
    const invoices = store.state.invoices
      .filter((i) => i.orgId === org.id)
      .reverse()
      .map((i) => ({ id: i.id, number: i.number, date: i.date, amount: i.amount, currency: i.currency, status: i.status, pdfUrl: `${ctx.baseUrl}/__devserver/invoices/${i.id}` }));
    return { json: { invoices } };
  });

  r.post(
    "/api/billing/checkout",
    async (ctx) => {
      const user = requireUser(svc, ctx);
      const body = await ctx.json();
      const org = adminOrg(store, reqString(body, "orgId"), user);
      const plan = oneOf(reqString(body, "plan"), kPlans, "plan") ?? "team";
      const quantity = optNumber(body, "quantity") ?? 1;
      if (!Number.isInteger(quantity) || quantity < 1 || quantity > kMaxSeats) throw badRequest(`quantity must be a whole number from 1 to ${kMaxSeats}`, { field: "quantity" });
      if (subscriptionOf(store, org.id) && org.plan !== "free") throw badRequest("This organization already has a subscription; change plans in the customer portal");
      const id = randomBytes(12).toString("base64url");
      checkouts.set(id, { orgId: org.id, plan, quantity, done: false, returnTo: returnAddress(ctx.req.headers.origin) });
      return { json: { url: `${ctx.baseUrl}/__devserver/checkout/${id}` } };
    },
    "short",
  );

  r.post(
    "/api/billing/portal",
    async (ctx) => {
      const user = requireUser(svc, ctx);
      const org = adminOrg(store, reqString(await ctx.json(), "orgId"), user);
      if (!subscriptionOf(store, org.id)) throw badRequest("This organization has no subscription yet");
      const id = randomBytes(12).toString("base64url");
      portals.set(id, { orgId: org.id, returnTo: returnAddress(ctx.req.headers.origin) });
      return { json: { url: `${ctx.baseUrl}/__devserver/portal/${id}` } };
    },
    "short",
  );

  // The stand-in checkout page.
  const checkoutOf = (id: string): { c: Checkout; org: Org } => {
    const c = checkouts.get(id);
    const org = c ? store.org(c.orgId) : undefined;
    if (!c || !org) throw notFound("Checkout");
    return { c, org };
  };

  r.get("/__devserver/checkout/:id", (ctx) => {
    const { c, org } = checkoutOf(ctx.params.id);
    const plan = planById(c.plan);
    const total = (plan?.priceAmount ?? 0) * c.quantity;
    const summary = `<p>${escapeHtml(plan?.name ?? c.plan)} for ${escapeHtml(org.name)}: ${c.quantity} × ${dollars(plan?.priceAmount ?? 0)} = <strong>${dollars(total)}</strong> a month.</p>`;
    if (c.done) return page("Payment complete", `${summary}<p>Your plan is active.</p>${backLink(c.returnTo)}`);
    return page("Checkout", `${summary}<form method="post"><button>Pay ${dollars(total)}</button></form>${backLink(c.returnTo)}`);
  });

  r.post("/__devserver/checkout/:id", (ctx) => {
    const { c, org } = checkoutOf(ctx.params.id);
    if (!c.done) {
      subscribe(org, c.plan, c.quantity);
      c.done = true;
      store.changed();
    }
    return { redirect: c.returnTo ?? `/__devserver/checkout/${ctx.params.id}`, status: 303 };
  });

  // The stand-in customer portal: change plan or seats, cancel or resume,
  // and update the card, which pays an open invoice.
  const portalOf = (id: string): { p: ProcessorPage; org: Org; sub: Subscription } => {
    const p = portals.get(id);
    const org = p ? store.org(p.orgId) : undefined;
    const sub = org ? subscriptionOf(store, org.id) : undefined;
    if (!p || !org || !sub) throw notFound("Portal session");
    return { p, org, sub };
  };

  r.get("/__devserver/portal/:id", (ctx) => {
    const { p, org, sub } = portalOf(ctx.params.id);
    const plan = planById(sub.plan);
    const options = kPlans.map((id) => `<option value="${id}"${id === sub.plan ? " selected" : ""}>${escapeHtml(planById(id)?.name ?? id)}</option>`).join("");
    const state = sub.paymentFailed
      ? `<p><strong>Payment failed</strong> (${escapeHtml(sub.billingStatus)}).</p><form method="post"><input type="hidden" name="action" value="update-card"><button>Update payment method</button></form>`
      : "";
    const cancel =
      sub.cancelAt !== null
        ? `<form method="post"><input type="hidden" name="action" value="resume"><button>Resume subscription</button></form>`
        : `<form method="post"><input type="hidden" name="action" value="cancel"><button>Cancel subscription</button></form>`;
    return page(
      `Billing for ${org.name}`,
      `<p>Current plan: ${escapeHtml(plan?.name ?? sub.plan)}, ${sub.quantity} seat(s).</p>${state}` +
        `<form method="post"><input type="hidden" name="action" value="change"><label>Plan <select name="plan">${options}</select></label><label>Seats <input name="quantity" type="number" min="1" max="${kMaxSeats}" value="${sub.quantity}"></label><button>Change plan</button></form>` +
        cancel +
        backLink(p.returnTo),
    );
  });

  r.post("/__devserver/portal/:id", async (ctx) => {
    const { org, sub } = portalOf(ctx.params.id);
    const form = new URLSearchParams((await ctx.rawBody()).toString("utf8"));
    const action = form.get("action");
    if (action === "change") {
      const plan = oneOf(form.get("plan") ?? undefined, kPlans, "plan") ?? sub.plan;
      const quantity = Number(form.get("quantity"));
      sub.plan = plan;
      if (Number.isInteger(quantity) && quantity >= 1 && quantity <= kMaxSeats) sub.quantity = quantity;
      if (!sub.paymentFailed || sub.billingStatus === "past_due") org.plan = plan;
      invoice(org, sub.plan, sub.quantity, "paid");
    } else if (action === "cancel") {
      sub.cancelAt = sub.currentPeriodEnd;
    } else if (action === "resume") {
      sub.cancelAt = null;
    } else if (action === "update-card") {
      sub.paymentFailed = false;
      sub.billingStatus = "active";
      org.plan = sub.plan;
      for (const inv of store.state.invoices) if (inv.orgId === org.id && inv.status === "open") inv.status = "paid";
    } else {
      throw badRequest("Unknown action");
    }
    store.changed();
    return { redirect: `/__devserver/portal/${ctx.params.id}`, status: 303 };
  });

  r.get("/__devserver/invoices/:id", (ctx) => {
    const inv = store.state.invoices.find((i) => i.id === ctx.params.id);
    if (!inv) throw notFound("Invoice");
    return page(`Invoice ${inv.number}`, `<p>${new Date(inv.date * 1000).toDateString()}: ${dollars(inv.amount)} (${escapeHtml(inv.status)}).</p>`);
  });

  // Test control: what the processor reports on its own, such as a failed
  // renewal. "past_due" keeps the plan while the processor retries; any
  // other failed state puts the organization on the free plan's limits.
  r.post("/__devserver/orgs/:id/billing", async (ctx) => {
    const org = store.org(ctx.params.id);
    if (!org) throw notFound("Organization");
    const body = await ctx.json();
    const plan = oneOf(optString(body, "plan"), kPlans, "plan");
    if (plan) subscribe(org, plan, optNumber(body, "quantity") ?? 1);
    const sub = subscriptionOf(store, org.id);
    if (!sub) throw badRequest("No subscription: give a plan");
    const failed = optBool(body, "paymentFailed");
    if (failed !== undefined) {
      sub.paymentFailed = failed;
      sub.billingStatus = optString(body, "billingStatus") ?? (failed ? "past_due" : "active");
      if (failed) invoice(org, sub.plan, sub.quantity, "open");
      org.plan = failed && sub.billingStatus !== "past_due" ? "free" : sub.plan;
    }
    store.changed();
    return { json: { ok: true } };
  });
}
