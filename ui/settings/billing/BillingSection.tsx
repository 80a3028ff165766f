// "Billing": the active organization's plan, payment problems, the plan
// cards with seats, the subscription's management and the invoices.
import { useCallback, useEffect, useState } from "react";
import { currentBaseUrl, currentToken } from "../../api/request.ts";
import { tabStorage } from "../../platform/tabStorage.ts";
import { orgStore, type Org } from "../../session/orgStore.ts";
import { findPlan, kPlans, planName, type PlanInfo } from "../../session/planCatalog.ts";
import { CreateOrgInline } from "../CreateOrgInline.tsx";
import { fetchInvoices, fetchPlans, fetchSubscription, followPaymentPage, requestCheckout, requestPortal, type Invoice, type SubscriptionReply } from "../../billing/billingApi.ts";
import { billingDate, buttonLabel, priceText, cardName, invoiceAmount, invoiceLabel, kMaxSeats, paymentState, ribbonOf, seatCount, seatTotal, sortPlans } from "./planCards.ts";

type Banner = { kind: "already-on-plan"; plan: string } | { kind: "switch-needed"; currentPlan: string; requestedPlan: string };

function readBanner(): Banner | null {
  try {
    const v = JSON.parse(tabStorage.get("billingBanner") ?? "null") as Partial<Banner & { plan: unknown; currentPlan: unknown; requestedPlan: unknown }> | null;
    if (v?.kind === "already-on-plan" && typeof v.plan === "string") return { kind: v.kind, plan: v.plan };
    if (v?.kind === "switch-needed" && typeof v.currentPlan === "string" && typeof v.requestedPlan === "string") return { kind: v.kind, currentPlan: v.currentPlan, requestedPlan: v.requestedPlan };
  } catch {
    // a damaged value shows nothing
  }
  return null;
}

function BannerNotice({ banner, onDismiss }: { banner: Banner; onDismiss(): void }) {
  const [title, text] =
    banner.kind === "already-on-plan"
      ? [`You’re already on ${planName(banner.plan)}`, "Use the options below to manage seats or cancel. No new charge was created."]
      : [
          `Switch from ${planName(banner.currentPlan)} to ${planName(banner.requestedPlan)}?`,
          `You’re currently subscribed to ${planName(banner.currentPlan)}. Click Manage Subscription below to change plans — Stripe will prorate the difference automatically.`,
        ];
  return (
    <div className="billing-notice" role="status">
      <div>
        <strong>{title}</strong>
        <p className="muted">{text}</p>
      </div>
      <button type="button" className="button small-button" onClick={onDismiss}>
        Dismiss
      </button>
    </div>
  );
}

function PlanCard({
  plan,
  org,
  plans,
  busy,
  onChoose,
}: {
  plan: PlanInfo;
  org: Org;
  plans: readonly PlanInfo[];
  busy: boolean;
  onChoose(plan: PlanInfo, seats: number): void;
}) {
  const [seatsText, setSeatsText] = useState("1");
  const current = org.plan || "free";
  const ribbon = ribbonOf(plan, current);
  const label = buttonLabel(plan, current, plans);
  const showSeats = current === "free" && plan.perSeat === true && plan.id !== current;
  const seats = seatCount(seatsText);
  return (
    <li className={ribbon === "Current Plan" ? "plan-card current" : ribbon ? "plan-card recommended" : "plan-card"}>
      {ribbon && <span className="plan-ribbon">{ribbon}</span>}
      <h3>{cardName(plan.name)}</h3>
      <p className="plan-price">
        <strong>{plan.price}</strong> <span className="muted">{plan.period}</span>
      </p>
      {plan.tagline && <p className="muted small">{plan.tagline}</p>}
      <ul className="plan-features">
        {(plan.features ?? []).map((f) => (
          <li key={f}>
            <span aria-hidden="true">+</span> {f}
          </li>
        ))}
      </ul>
      {showSeats && (
        <label className="seats">
          Seats:
          <input type="number" min={1} max={kMaxSeats} value={seatsText} onChange={(e) => setSeatsText(e.target.value)} aria-label={`Seats for ${cardName(plan.name)}`} />
          <span>{seatTotal(plan, seats)}</span>
        </label>
      )}
      {label === "Current" ? (
        <button type="button" className="button" disabled>
          Current
        </button>
      ) : (
        <button type="button" className="button primary" disabled={busy} onClick={() => onChoose(plan, plan.perSeat ? seats : 1)}>
          {busy ? "Loading..." : label}
        </button>
      )}
    </li>
  );
}

function Invoices({ orgId }: { orgId: string }) {
  const [invoices, setInvoices] = useState<Invoice[] | null>(null);
  useEffect(() => {
    let live = true;
    setInvoices(null);
    fetchInvoices(orgId)
      .then((list) => live && setInvoices(list))
      .catch((e: unknown) => {
        console.error("[BillingPage] fetchInvoices failed:", e);
        if (live) setInvoices([]);
      });
    return () => {
      live = false;
    };
  }, [orgId]);
  return (
    <section className="settings-block wide">
      <h3>Invoice History</h3>
      {invoices === null ? (
        <p className="muted">Loading invoices...</p>
      ) : invoices.length === 0 ? (
        <p className="muted">No invoices yet.</p>
      ) : (
        <table className="invoice-table">
          <tbody>
            {invoices.map((i) => (
              <tr key={i.id}>
                <td>{billingDate(i.date)}</td>
                <td className="muted">{invoiceLabel(i)}</td>
                <td>{invoiceAmount(i.amount, i.currency)}</td>
                <td>
                  <span className={i.status === "paid" ? "status-chip active" : "status-chip pending"}>{i.status}</span>
                </td>
                <td>
                  {i.pdfUrl && (
                    <a href={i.pdfUrl} target="_blank" rel="noreferrer">
                      PDF
                    </a>
                  )}
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </section>
  );
}

function OrgBilling({ org }: { org: Org }) {
  const [banner, setBanner] = useState<Banner | null>(readBanner);
  const [plans, setPlans] = useState<readonly PlanInfo[]>(kPlans);
  const [reply, setReply] = useState<SubscriptionReply | null>(null);
  const [busyPlan, setBusyPlan] = useState<string | null>(null);
  const [portalBusy, setPortalBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const plan = org.plan || "free";

  useEffect(() => {
    tabStorage.remove("billingBanner");
    fetchPlans()
      .then((list) => list.length > 0 && setPlans(list))
      .catch((e: unknown) => console.error("[BillingPage] fetchPlans failed:", e));
  }, []);

  const loadSubscription = useCallback(() => {
    let live = true;
    fetchSubscription(org.id)
      .then((r) => live && setReply(r))
      .catch((e: unknown) => console.error("[BillingPage] fetchSubscription failed:", e));
    return () => {
      live = false;
    };
  }, [org.id]);

  useEffect(() => {
    setReply(null);
    return loadSubscription();
  }, [loadSubscription, plan]);

  // Back from the processor's pages (in another tab or the system browser):
  // the plan may have changed meanwhile.
  useEffect(() => {
    const refresh = () => {
      const token = currentToken();
      const baseUrl = currentBaseUrl();
      if (document.visibilityState !== "visible" || !token || !baseUrl) return;
      orgStore.getState().loadOrgs(baseUrl, token).catch((e: unknown) => console.error("[BillingPage] loadOrgs failed:", e));
      loadSubscription();
    };
    window.addEventListener("focus", refresh);
    return () => window.removeEventListener("focus", refresh);
  }, [loadSubscription]);

  const payment = paymentState(reply);
  const info = findPlan(plan);
  const subscription = reply?.subscription ?? null;

  const openPortal = async () => {
    if (portalBusy) return;
    setPortalBusy(true);
    setError(null);
    const page = await requestPortal(org.id);
    setPortalBusy(false);
    if ("url" in page) followPaymentPage(page.url);
    else setError(page.error);
  };

  // The card's button reads "Loading..." while its request runs, the
  // portal's as the checkout's.
  const choose = async (target: PlanInfo, seats: number) => {
    if (busyPlan !== null || portalBusy) return;
    setBusyPlan(target.id);
    if (plan !== "free") {
      await openPortal();
      setBusyPlan(null);
      return;
    }
    setError(null);
    const page = await requestCheckout(org.id, target.id, Math.max(1, seats));
    setBusyPlan(null);
    if ("url" in page) followPaymentPage(page.url);
    else setError(page.error);
  };

  const sorted = sortPlans(plans);

  return (
    <div className="settings-sections billing">
      {payment && (
        <div className="payment-failed" role="alert">
          <h3>Payment failed — update your card</h3>
          <p>
            {payment === "past_due"
              ? `We couldn’t charge your card. Stripe will retry automatically, and you keep ${planName(plan)} while it does — update your payment method to avoid dropping to the free plan.`
              : "Your last payment didn’t go through, so this organization is on the free plan’s limits. Update your card and pay the open invoice to restore your plan."}
          </p>
          <button type="button" className="button danger" disabled={portalBusy} onClick={() => void openPortal()}>
            {portalBusy ? "Opening..." : "Update payment method"}
          </button>
        </div>
      )}
      {banner && (
        <BannerNotice banner={banner} onDismiss={() => setBanner(null)} />
      )}
      <section className="settings-block current-plan">
        <h3>{org.name}</h3>
        <p>
          Current plan: <strong>{planName(plan)}</strong>
          {info && ` · ${priceText(info)}`}
        </p>
        {subscription?.cancelAt !== undefined ? (
          <p className="note warn">Cancels on {billingDate(subscription.cancelAt)}. You keep this plan until then.</p>
        ) : subscription?.currentPeriodEnd !== undefined && !payment ? (
          <p className="muted small">Renews on {billingDate(subscription.currentPeriodEnd)}</p>
        ) : null}
        {plan !== "free" && (
          <button type="button" className="button" disabled={portalBusy} onClick={() => void openPortal()}>
            {portalBusy ? "Opening..." : "Manage Subscription"}
          </button>
        )}
      </section>
      {error && <p className="form-error" role="alert">{error}</p>}
      <ul className="plan-cards">
        {sorted.map((p) => (
          <PlanCard key={p.id} plan={p} org={org} plans={sorted} busy={busyPlan === p.id} onChoose={(target, seats) => void choose(target, seats)} />
        ))}
      </ul>
      {plan !== "free" && <Invoices orgId={org.id} />}
    </div>
  );
}

export default function BillingSection() {
  const org = orgStore((s) => s.orgs.find((o) => o.id === s.activeOrgId));
  if (!org) return <CreateOrgInline message="Create an organization to manage billing." />;
  return <OrgBilling key={org.id} org={org} />;
}
