// The client ledger: the month's clients of an organization, one client's
// detail, and its CSV and PDF reports. Agency plans only.
import type { Router } from "../http/router.ts";
import { badRequest, notFound } from "../http/errors.ts";
import { oneOf, optString } from "../http/validate.ts";
import { requireUser } from "../auth.ts";
import { adminOrg } from "../access.ts";
import type { Services } from "../services.ts";
import type { Org, User } from "../store.ts";
import { hasClientLedger, ledgerRequired } from "../orgLimits.ts";
import { clientDetail, clientProjects, clientSummary, isMonth } from "../clientLedger.ts";
import { ledgerCsv, ledgerPdf, reportFileName } from "../ledgerFiles.ts";
import { utcDate } from "../consoleStats.ts";

export function registerReportRoutes(r: Router, svc: Services): void {
  const { store } = svc;

  const ledgerOrg = (user: User, id: string): Org => {
    const org = adminOrg(store, id, user);
    if (!hasClientLedger(org.plan)) throw ledgerRequired();
    return org;
  };

  const monthOf = (query: URLSearchParams): string => {
    const month = query.get("month") || utcDate(svc.now()).slice(0, 7);
    if (!isMonth(month)) throw badRequest("month must be YYYY-MM", { field: "month" });
    return month;
  };

  r.get("/api/orgs/:id/reports/clients", (ctx) => {
    const org = ledgerOrg(requireUser(svc, ctx), ctx.params.id);
    return { json: { data: clientSummary(store, org, monthOf(ctx.query)) } };
  });

  r.get("/api/orgs/:id/reports/client/:projectId", async (ctx) => {
    const org = ledgerOrg(requireUser(svc, ctx), ctx.params.id);
    const project = clientProjects(store, org).find((p) => p.id === ctx.params.projectId);
    if (!project) throw notFound("Client project");
    const month = monthOf(ctx.query);
    const format = oneOf(optString({ format: ctx.query.get("format") ?? undefined }, "format"), ["json", "csv", "pdf"], "format") ?? "json";
    const detail = clientDetail(store, project, month);
    if (format === "json") return { json: { data: detail } };
    const headers = { "Content-Disposition": `attachment; filename="${reportFileName(project.name, month, format)}"` };
    if (format === "csv") return { text: ledgerCsv(project.name, month, detail), contentType: "text/csv; charset=utf-8", headers };
    return { bytes: await ledgerPdf(project.name, month, detail), contentType: "application/pdf", headers };
  });
}
