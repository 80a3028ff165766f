// Organizations: the user's list, creation, and the administration reads
// (usage stats, agents, audit), which the paid plans include.
import type { Router } from "../http/router.ts";
import { oneOf, optString, queryInt, reqString } from "../http/validate.ts";
import { requireUser } from "../auth.ts";
import { adminOrg, kPaidPlans } from "../access.ts";
import { planRequired } from "../http/errors.ts";
import type { Services } from "../services.ts";
import type { Org, Store, User } from "../store.ts";
import { agentView, kLiveWindowMs } from "./agents.ts";

const kRanges: Record<string, number> = { "24h": 1, "7d": 7, "30d": 30, "90d": 90 };

function orgView(store: Store, o: Org, user: User): Record<string, unknown> {
  return { id: o.id, name: o.name, slug: o.slug, plan: o.plan, role: store.orgRole(o, user.id), isPersonal: o.isPersonal, createdAt: o.createdAt };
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
    const range = oneOf(optString({ range: ctx.query.get("range") ?? undefined }, "range"), Object.keys(kRanges), "range") ?? "7d";
    const since = svc.now() - kRanges[range] * 24 * 3600 * 1000;
    const projectIds = new Set(store.state.projects.filter((p) => p.orgId === org.id).map((p) => p.id));
    const messages = store.state.messages.filter((m) => projectIds.has(m.projectId) && Date.parse(m.createdAt) >= since);
    const usage = store.state.usage.filter((u) => projectIds.has(u.projectId) && Date.parse(u.receivedAt) >= since);
    const sum = (field: string) => usage.reduce((n, u) => n + (typeof u.event[field] === "number" ? (u.event[field] as number) : 0), 0);
    return {
      json: {
        range,
        totals: {
          projects: projectIds.size,
          members: org.members.length,
          messages: messages.length,
          agentMessages: messages.filter((m) => m.senderType === "agent").length,
          tasks: store.state.tasks.filter((t) => projectIds.has(t.projectId) && Date.parse(t.createdAt) >= since).length,
          inputTokens: sum("inputTokens"),
          outputTokens: sum("outputTokens"),
          costCents: sum("costCents"),
        },
      },
    };
  });

  r.get("/api/orgs/:id/agents", (ctx) => {
    const org = paidAdminOrg(requireUser(svc, ctx), ctx.params.id);
    const registered = store.state.agents.filter((a) => a.orgId === org.id && a.status === "active");
    const live = registered.filter((a) => a.lastHeartbeatAt !== null && svc.now() - Date.parse(a.lastHeartbeatAt) <= kLiveWindowMs);
    return { json: { data: { registered: registered.map((a) => agentView(svc, a)), live: live.map((a) => agentView(svc, a)) } } };
  });

  r.get("/api/orgs/:id/audit", (ctx) => {
    const org = paidAdminOrg(requireUser(svc, ctx), ctx.params.id);
    const limit = queryInt(ctx.query, "limit", 20, 1, 200);
    return { json: { data: store.state.audit.filter((e) => e.orgId === org.id).slice(-limit).reverse() } };
  });

}
