// Organizations: the user's list, creation, and the administration reads
// (usage stats, agents, audit), which the paid plans include.
import type { Router } from "../http/router.ts";
import { oneOf, optString, queryInt, reqString } from "../http/validate.ts";
import { requireUser } from "../auth.ts";
import { adminOrg, kPaidPlans } from "../access.ts";
import { planRequired } from "../http/errors.ts";
import type { Services } from "../services.ts";
import type { AuditEntry, Org, Store, User } from "../store.ts";
import { agentView } from "../agentViews.ts";
import { kStatsRanges, orgStats } from "../consoleStats.ts";
import { hasClientLedger, orgLimits } from "../orgLimits.ts";
import { livePresence } from "../livePresence.ts";

function orgView(store: Store, o: Org, user: User): Record<string, unknown> {
  return {
    id: o.id,
    name: o.name,
    slug: o.slug,
    plan: o.plan,
    role: store.orgRole(o, user.id),
    isPersonal: o.isPersonal,
    createdAt: o.createdAt,
    ...orgLimits(store, o),
    clientLedgerEnabled: hasClientLedger(o.plan),
  };
}

// An audit record as the console reads it.
function auditView(e: AuditEntry): Record<string, unknown> {
  return {
    id: e.id,
    action: e.action,
    details: e.details ?? { name: e.target },
    resourceType: e.resourceType ?? e.action.split(".")[0],
    actorType: e.actorType ?? "user",
    actorName: e.actorName,
    createdAt: e.createdAt,
  };
}

function slugFor(store: Store, name: string): string {
  const base = name.toLowerCase().replace(/[^a-z0-9]+/g, "-").replace(/^-|-$/g, "") || "org";
  let slug = base;
  for (let i = 2; store.state.orgs.some((o) => o.slug === slug); i++) slug = `${base}-${i}`;
  return slug;
}

export function registerOrgRoutes(r: Router, svc: Services): void {
  const { store } = svc;

  const paidAdminOrg = (user: User, id: string): Org => {
    const org = adminOrg(store, id, user);
    if (!kPaidPlans.includes(org.plan)) throw planRequired();
    return org;
  };

  r.get("/api/orgs", (ctx) => {
    const user = requireUser(svc, ctx);
    const orgs = store.state.orgs.filter((o) => store.orgRole(o, user.id));
    return { json: { orgs: orgs.map((o) => orgView(store, o, user)) } };
  });

  r.post("/api/orgs", async (ctx) => {
    const user = requireUser(svc, ctx);
    const body = await ctx.json();
    const name = reqString(body, "name", { max: 100 });
    const org: Org = {
      id: store.id(),
      name,
      slug: slugFor(store, name),
      plan: "free",
      isPersonal: false,
      createdAt: store.iso(),
      members: [{ userId: user.id, role: "owner" }],
    };
    store.state.orgs.push(org);
    store.audit(org.id, user.id, "org.created", name);
    store.changed();
    return { status: 201, json: { org: orgView(store, org, user) } };
  });

  r.get("/api/orgs/:id/stats", (ctx) => {
    const org = paidAdminOrg(requireUser(svc, ctx), ctx.params.id);
    const range = oneOf(optString({ range: ctx.query.get("range") ?? undefined }, "range"), Object.keys(kStatsRanges), "range") ?? "7d";
    return { json: orgStats(store, org, range, svc.now()) };
  });

  r.get("/api/orgs/:id/agents", (ctx) => {
    const org = paidAdminOrg(requireUser(svc, ctx), ctx.params.id);
    const live = livePresence(svc, org);
    const present = new Set(live.flatMap((e) => [e.data.agentId, ...e.data.agents.map((a) => a.agentId)]).filter(Boolean));
    const registered = store.state.agents
      .filter((a) => a.orgId === org.id)
      .map((a) => {
        const view = agentView(svc, a);
        return { ...view, isOnline: a.status === "active" && (view.online === true || present.has(a.id)) };
      });
    return { json: { data: { registered, live } } };
  });

  r.get("/api/orgs/:id/audit", (ctx) => {
    const org = paidAdminOrg(requireUser(svc, ctx), ctx.params.id);
    const limit = queryInt(ctx.query, "limit", 20, 1, 200);
    const entries = store.state.audit.filter((e) => e.orgId === org.id).slice(-limit).reverse();
    return { json: { data: entries.map(auditView) } };
  });

}
