// Plan checkout: the address the client sends the browser to. On the
// devserver it is a local page whose button applies the plan at once.
import { randomBytes } from "node:crypto";
import type { Router } from "../http/router.ts";
import { badRequest, notFound } from "../http/errors.ts";
import { oneOf, optNumber, reqString } from "../http/validate.ts";
import { requireUser } from "../auth.ts";
import { adminOrg } from "../access.ts";
import type { Services } from "../services.ts";

export const kPlans = ["pro", "team", "agency-starter"] as const;

interface Checkout {
  orgId: string;
  plan: string;
  quantity: number;
  done: boolean;
}

export function registerBillingRoutes(r: Router, svc: Services): void {
  const checkouts = new Map<string, Checkout>();

  r.post(
    "/api/billing/checkout",
    async (ctx) => {
      const user = requireUser(svc, ctx);
      const body = await ctx.json();
      const org = adminOrg(svc.store, reqString(body, "orgId"), user);
      const plan = oneOf(reqString(body, "plan"), kPlans, "plan") ?? "team";
      const quantity = optNumber(body, "quantity") ?? 1;
      if (!Number.isInteger(quantity) || quantity < 1 || quantity > 100) throw badRequest("quantity must be a whole number from 1 to 100", { field: "quantity" });
      const id = randomBytes(12).toString("base64url");
      checkouts.set(id, { orgId: org.id, plan, quantity, done: false });
      return { json: { url: `${ctx.baseUrl}/__devserver/checkout/${id}` } };
    },
    "short",
  );

  r.get("/__devserver/checkout/:id", (ctx) => {
    const c = checkouts.get(ctx.params.id);
    if (!c) throw notFound("Checkout");
    const org = svc.store.org(c.orgId);
    return {
      contentType: "text/html; charset=utf-8",
      text: `<!doctype html><title>Devserver checkout</title><h1>Checkout (devserver)</h1><p>Plan ${c.plan} for ${org?.name ?? c.orgId}${c.done ? " is active." : "."}</p><form method="post" action="/__devserver/checkout/${ctx.params.id}"><button>Pay</button></form>`,
    };
  });

  r.post("/__devserver/checkout/:id", (ctx) => {
    const c = checkouts.get(ctx.params.id);
    const org = c ? svc.store.org(c.orgId) : undefined;
    if (!c || !org) throw notFound("Checkout");
    org.plan = c.plan;
    c.done = true;
    svc.store.changed();
    return { redirect: `/__devserver/checkout/${ctx.params.id}`, status: 303 };
  });
}
