// The console's panels against a stand-in service: the upgrade panel for a
// plan-required read, per-panel failures with Retry, and the ledger's key
// dialog. Charts are replaced: jsdom has no canvas.
import { beforeEach, describe, expect, it, vi } from "vitest";
import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { fakeService, type FakeService } from "../../test/fakeService.ts";
import { authStore } from "../../session/authStore.ts";
import { orgStore, initialOrgState, type Org } from "../../session/orgStore.ts";
import { settingsStore } from "../../platform/settingsStore.ts";
import { defaultSettings } from "../../platform/appSettings.ts";
import AnalyticsSection from "./AnalyticsSection.tsx";

vi.mock("react-chartjs-2", () => ({ Line: () => <canvas data-testid="line" />, Doughnut: () => <canvas data-testid="ring" /> }));

let svc: FakeService;
const stats = { totalPrompts: 1234, totalResponses: 4, totalErrors: 1, errorRate: 25, avgDurationMs: 2345, totalTokens: 900, byDay: [], byProject: [], quotaUsage: { projects: 1, members: 1, messagesLast24h: 5 } };

function withOrg(org: Partial<Org>) {
  orgStore.setState({ ...initialOrgState, orgs: [{ id: "o1", name: "Acme", plan: "team", role: "owner", ...org }], activeOrgId: "o1" });
}

beforeEach(() => {
  svc = fakeService();
  settingsStore.getState().setSettings({ ...defaultSettings(), apiBaseUrl: "https://api.test" });
  authStore.getState().setAuth("tok", "u1", "ann");
  svc.reply("GET /api/orgs/o1/stats", { status: 200, body: stats });
  svc.reply("GET /api/orgs/o1/agents", { status: 200, body: { data: { registered: [], live: [] } } });
  svc.reply("GET /api/orgs/o1/audit", { status: 200, body: { data: [] } });
});

describe("the operations console", () => {
  it("offers the plans instead when the usage read is plan-required", async () => {
    withOrg({ plan: "pro" });
    svc.reply("GET /api/orgs/o1/stats", { status: 403, body: { error: { code: "PLAN_REQUIRED", message: "This feature requires the Team or Agency plan" } } });
    const onSeePlans = vi.fn();
    render(<AnalyticsSection onSeePlans={onSeePlans} />);
    expect(await screen.findByText("See how your agents and your team are working")).toBeInTheDocument();
    expect(screen.getByText(/Acme is on the Pro plan\./)).toBeInTheDocument();
    expect(screen.queryByRole("tab")).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: "See plans" }));
    expect(onSeePlans).toHaveBeenCalled();
  });

  it("shows each panel's failure on its own, and Retry reads again", async () => {
    withOrg({});
    svc.reply("GET /api/orgs/o1/agents", { status: 500, body: { error: "fleet down" } });
    svc.reply("GET /api/orgs/o1/audit", { status: 500, body: { error: "audit down" } });
    render(<AnalyticsSection onSeePlans={() => {}} />);
    expect(await screen.findByText("1,234")).toBeInTheDocument();
    expect(screen.getByText("25%")).toBeInTheDocument();
    expect(screen.getByText("2.3s")).toBeInTheDocument();
    expect(await screen.findByText("fleet down")).toBeInTheDocument();
    expect(screen.getByText("audit down")).toBeInTheDocument();
    expect(screen.getByText("No activity data for this period")).toBeInTheDocument();

    svc.reply("GET /api/orgs/o1/agents", { status: 200, body: { data: { registered: [{ id: "a1", name: "Helper", status: "active", isOnline: true, assignments: [] }], live: [] } } });
    await userEvent.click(screen.getByRole("button", { name: "Retry" }));
    expect(await screen.findByText("1 of 1 online")).toBeInTheDocument();
    expect(screen.queryByText("fleet down")).toBeNull();
    expect(svc.requests.filter((r) => r.path === "/api/orgs/o1/stats").length).toBe(2);
  });

  it("switches the range", async () => {
    withOrg({});
    render(<AnalyticsSection onSeePlans={() => {}} />);
    await userEvent.click(await screen.findByRole("tab", { name: "30 days" }));
    await waitFor(() => expect(svc.requests.some((r) => r.url.endsWith("/stats?range=30d"))).toBe(true));
    expect(svc.requests[0]!.url).toContain("range=7d");
  });
});

describe("the client ledger", () => {
  const clients = {
    data: { clients: [{ projectId: "p1234567890", projectName: "Acme Web", providers: [], taskCount: 2, messageCount: 9, mtdCostCents: 15000, previousMonthCostCents: 10000 }], totalCostCents: 15000 },
  };

  it("lists the month's clients and saves only the keys typed", async () => {
    withOrg({ plan: "agency-starter", clientLedgerEnabled: true });
    svc.reply("GET /api/orgs/o1/reports/clients", { status: 200, body: clients });
    let saved: unknown = null;
    svc.reply("PATCH /api/projects/p1234567890/credentials", (req) => {
      saved = req.body;
      return { status: 200, body: { data: { updated: Object.keys(req.body as object) } } };
    });
    render(<AnalyticsSection onSeePlans={() => {}} />);
    const table = await screen.findByRole("table");
    expect(within(table).getByText("+50% vs last mo")).toHaveClass("rising");
    expect(within(table).getByText("p1234567")).toBeInTheDocument();
    expect(within(table).getByText("—")).toBeInTheDocument();
    expect(screen.getByText("Total: $150.00")).toBeInTheDocument();

    await userEvent.click(screen.getByRole("button", { name: "Manage client API keys" }));
    const dialog = await screen.findByRole("dialog", { name: "Client API keys" });
    await userEvent.type(within(dialog).getByLabelText("Custom provider key"), "  custom-1 ");
    await userEvent.click(within(dialog).getByRole("button", { name: "Save keys" }));
    expect(await within(dialog).findByText("Saved: custom. Values are encrypted at rest.")).toBeInTheDocument();
    expect(saved).toEqual({ custom: "custom-1" });
    expect(within(dialog).getByLabelText("Custom provider key")).toHaveValue("");

    svc.reply("PATCH /api/projects/p1234567890/credentials", { status: 402, body: { error: { code: "PLAN_REQUIRED", message: "x" } } });
    const confirm = vi.spyOn(window, "confirm").mockReturnValue(true);
    await userEvent.click(within(dialog).getAllByRole("button", { name: "Clear stored key" })[0]!);
    expect(confirm).toHaveBeenCalledWith("Clear the Anthropic API key for Acme Web?");
    expect(await within(dialog).findByText("Client Ledger is not enabled for this org — upgrade to an Agency plan.")).toBeInTheDocument();
  });

  it("starts afresh on another organization: no list, no open client of the one before", async () => {
    const acme: Org = { id: "o1", name: "Acme", plan: "agency-starter", role: "owner", clientLedgerEnabled: true };
    const other: Org = { id: "o2", name: "Other", plan: "agency-starter", role: "owner", clientLedgerEnabled: true };
    orgStore.setState({ ...initialOrgState, orgs: [acme, other], activeOrgId: "o1" });
    svc.reply("GET /api/orgs/o1/reports/clients", { status: 200, body: clients });
    svc.reply("GET /api/orgs/o1/reports/client/p1234567890", { status: 200, body: { data: { days: [], agents: [] } } });
    svc.reply("GET /api/orgs/o2/reports/clients", { status: 503, body: {} });
    render(<AnalyticsSection onSeePlans={() => {}} />);
    await userEvent.click(await screen.findByRole("button", { name: "View ledger" }));
    expect(await screen.findByRole("heading", { name: "Acme Web" })).toBeInTheDocument();

    act(() => orgStore.setState({ activeOrgId: "o2" }));
    expect(await screen.findByText("Failed to fetch client summary: 503")).toBeInTheDocument();
    expect(screen.getByRole("heading", { name: "Clients" })).toBeInTheDocument();
    expect(screen.queryByText("Acme Web")).toBeNull();
    expect(svc.requests.some((r) => r.path.startsWith("/api/orgs/o2/reports/client/"))).toBe(false);
  });

  it("keeps the list when a refresh fails, and shows the failure", async () => {
    withOrg({ plan: "agency-starter", clientLedgerEnabled: true });
    svc.reply("GET /api/orgs/o1/reports/clients", { status: 200, body: clients });
    render(<AnalyticsSection onSeePlans={() => {}} />);
    await screen.findByRole("table");
    svc.reply("GET /api/orgs/o1/reports/clients", { status: 503, body: {} });
    await userEvent.click(screen.getByRole("button", { name: "Refresh" }));
    expect(await screen.findByText("Failed to fetch client summary: 503")).toBeInTheDocument();
    expect(screen.getByText("Acme Web")).toBeInTheDocument();
  });
});
