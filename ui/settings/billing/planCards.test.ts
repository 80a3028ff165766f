import { describe, expect, it } from "vitest";
import { kPlans, type PlanInfo } from "../../session/planCatalog.ts";
import { buttonLabel, cardName, invoiceAmount, invoiceLabel, paymentState, ribbonOf, seatCount, seatTotal, sortPlans } from "./planCards.ts";

const plan = (id: string, priceAmount: number | undefined, extra: Partial<PlanInfo> = {}): PlanInfo => ({ id, name: id, price: "", priceAmount: priceAmount as number, period: "", tagline: "", features: [], ...extra });

describe("plan cards", () => {
  it("sort by price from low to high, a missing price counting as 0, the built-in table reading Solo, Pro, Team, Agency Starter", () => {
    expect(sortPlans([...kPlans].reverse()).map((p) => p.name)).toEqual(["Solo", "Pro", "Team", "Agency Starter"]);
    expect(sortPlans([plan("b", 500), plan("none", undefined), plan("a", 100)]).map((p) => p.id)).toEqual(["none", "a", "b"]);
  });

  it.each([
    ["Tovanix Team", "Team"],
    ["tovanix   Pro", "Pro"],
    ["Agency Starter", "Agency Starter"],
    ["My Tovanix Plan", "My Tovanix Plan"],
  ])("name %j reads %j on its card", (name, shown) => expect(cardName(name)).toBe(shown));

  it.each([
    ["free", ["Current Plan", null, null, "Recommended"]],
    ["agency-starter", [null, null, null, "Current Plan"]],
    ["team", [null, null, "Current Plan", "Recommended"]],
  ])("ribbons on %s", (current, ribbons) => expect(sortPlans(kPlans).map((p) => ribbonOf(p, current))).toEqual(ribbons));

  it.each([
    ["free", ["Current", "Upgrade", "Upgrade", "Upgrade"]],
    ["pro", ["Downgrade", "Current", "Upgrade", "Upgrade"]],
    ["team", ["Downgrade", "Downgrade", "Current", "Upgrade"]],
    ["agency-starter", ["Downgrade", "Downgrade", "Downgrade", "Current"]],
    // A plan the list does not know costs 0: nothing is a downgrade from it.
    ["legacy", ["Switch", "Upgrade", "Upgrade", "Upgrade"]],
  ])("button labels from %s", (current, labels) => expect(sortPlans(kPlans).map((p) => buttonLabel(p, current, kPlans))).toEqual(labels));

  it("a plan priced like the current one reads Switch", () => {
    const [a, b] = [plan("a", 1000), plan("b", 1000)];
    expect(buttonLabel(b, "a", [a, b])).toBe("Switch");
  });

  it.each([
    ["3", 3, "= $87/mo"],
    ["1", 1, "= $29/mo"],
    ["1000", 1000, "= $29000/mo"],
    ["", 1, "= $29/mo"],
    ["0", 1, "= $29/mo"],
    ["-2", 1, "= $29/mo"],
    ["2.5", 1, "= $29/mo"],
    ["1001", 1, "= $29/mo"],
    ["abc", 1, "= $29/mo"],
    [" 4 ", 4, "= $116/mo"],
  ])("seats %j count as %i: %s on Team", (input, seats, total) => {
    expect(seatCount(input)).toBe(seats);
    expect(seatTotal(plan("team", 2900), seatCount(input))).toBe(total);
  });

  it("a price in cents that is not whole dollars totals without decimals", () => {
    expect(seatTotal(plan("odd", 1999), 3)).toBe("= $60/mo");
  });
});

describe("invoices and payment state", () => {
  it.each([
    [12345, "eur", "EUR 123.45"],
    [8700, "usd", "$87.00"],
    [8700, "USD", "$87.00"],
    [5, "usd", "$0.05"],
    [0, "gbp", "GBP 0.00"],
  ])("%i cents in %s read %j", (amount, currency, text) => expect(invoiceAmount(amount, currency)).toBe(text));

  it("labels an invoice by its number, else the first 20 characters of its id", () => {
    expect(invoiceLabel({ id: "in_1", number: "ACME-0001" })).toBe("ACME-0001");
    expect(invoiceLabel({ id: "in_0123456789abcdefghijklmnop" })).toBe("in_0123456789abcdefg");
  });

  it.each([
    [null, null],
    [{ paymentFailed: false, billingStatus: "past_due" }, null],
    [{ paymentFailed: true, billingStatus: "unpaid" }, "unpaid"],
    [{ paymentFailed: true }, "past_due"],
    [{ paymentFailed: true, billingStatus: "" }, "past_due"],
    [{ paymentFailed: "yes", billingStatus: "unpaid" }, null],
  ])("payment state of %j is %j", (reply, state) => expect(paymentState(reply)).toBe(state));
});
