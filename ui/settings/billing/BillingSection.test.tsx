// The Billing section against a stand-in service: the plan cards' requests.
import { beforeEach, describe, expect, it } from "vitest";
import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { fakeService, type FakeService, type Reply } from "../../test/fakeService.ts";
import { authStore } from "../../session/authStore.ts";
import { orgStore, initialOrgState } from "../../session/orgStore.ts";
import { settingsStore } from "../../platform/settingsStore.ts";
import { defaultSettings } from "../../platform/appSettings.ts";
import BillingSection from "./BillingSection.tsx";

let svc: FakeService;

beforeEach(() => {
  svc = fakeService();
  settingsStore.getState().setSettings({ ...defaultSettings(), apiBaseUrl: "https://api.test" });
  authStore.getState().setAuth("tok", "u1", "ann");
  orgStore.setState({ ...initialOrgState, orgs: [{ id: "o1", name: "Acme", plan: "pro", role: "owner" }], activeOrgId: "o1" });
  svc.reply("GET /api/billing/invoices", { status: 200, body: { invoices: [] } });
});

describe("the plan cards", () => {
  it("off the free plan, shows the card's portal request under way and sends it once", async () => {
    let answer: (r: Reply) => void = () => {};
    svc.reply("POST /api/billing/portal", () => new Promise<Reply>((resolve) => (answer = resolve)));
    render(<BillingSection />);
    const upgrades = screen.getAllByRole("button", { name: "Upgrade" });
    await userEvent.click(upgrades[0]!);
    const busy = await screen.findByRole("button", { name: "Loading..." });
    expect(busy).toBeDisabled();
    await userEvent.click(busy);
    expect(svc.requests.filter((r) => r.path === "/api/billing/portal")).toHaveLength(1);

    answer({ status: 500, body: { error: "Portal unavailable" } });
    expect(await screen.findByRole("alert")).toHaveTextContent("Portal unavailable");
    expect(screen.getAllByRole("button", { name: "Upgrade" })).toHaveLength(upgrades.length);
    expect(upgrades[0]).toBeEnabled();
  });
});
