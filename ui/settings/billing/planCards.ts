// What the Billing section's plan cards and invoice rows show: pure rules,
// kept apart from the section so they can be read and tested as tables.
import type { PlanInfo } from "../../session/planCatalog.ts";

export const kMaxSeats = 1000;

// "$29/month/seat", "$0 forever".
export const priceText = (plan: Pick<PlanInfo, "price" | "period">): string => `${plan.price}${plan.period.startsWith("/") ? "" : " "}${plan.period}`;

const amountOf = (p: Pick<PlanInfo, "priceAmount"> | undefined): number => (typeof p?.priceAmount === "number" ? p.priceAmount : 0);

export const sortPlans = (plans: readonly PlanInfo[]): PlanInfo[] => [...plans].sort((a, b) => amountOf(a) - amountOf(b));

// "Tovanix Team" reads "Team" on its card.
export const cardName = (name: string): string => name.replace(/^tovanix\s+/i, "");

export function ribbonOf(plan: PlanInfo, currentPlan: string): "Current Plan" | "Recommended" | null {
  if (plan.id === currentPlan) return "Current Plan";
  return plan.recommended ? "Recommended" : null;
}

export function buttonLabel(plan: PlanInfo, currentPlan: string, plans: readonly PlanInfo[]): "Current" | "Upgrade" | "Downgrade" | "Switch" {
  if (plan.id === currentPlan) return "Current";
  const here = amountOf(plans.find((p) => p.id === currentPlan));
  const there = amountOf(plan);
  return there > here ? "Upgrade" : there < here ? "Downgrade" : "Switch";
}

// The seats typed in a card's field: a whole number from 1 to 1000, else 1.
export function seatCount(input: string): number {
  const text = input.trim();
  if (!/^\d+$/.test(text)) return 1;
  const n = Number(text);
  return n >= 1 && n <= kMaxSeats ? n : 1;
}

export const seatTotal = (plan: Pick<PlanInfo, "priceAmount">, seats: number): string => `= $${((amountOf(plan) * seats) / 100).toFixed(0)}/mo`;

export function invoiceAmount(amount: number, currency: string): string {
  const value = (amount / 100).toFixed(2);
  return currency.toLowerCase() === "usd" ? `$${value}` : `${currency.toUpperCase()} ${value}`;
}

export const invoiceLabel = (invoice: { id: string; number?: string | null }): string => invoice.number || invoice.id.slice(0, 20);

// Short month, day and year in US English, from Unix seconds.
export const billingDate = (seconds: number): string => new Date(seconds * 1000).toLocaleDateString("en-US", { month: "short", day: "numeric", year: "numeric" });

export function paymentState(reply: { paymentFailed?: unknown; billingStatus?: unknown } | null): string | null {
  if (!reply || reply.paymentFailed !== true) return null;
  return typeof reply.billingStatus === "string" && reply.billingStatus ? reply.billingStatus : "past_due";
}
