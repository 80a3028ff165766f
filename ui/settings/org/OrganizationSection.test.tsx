// The Organization section against a stand-in service: adding a member.
import { beforeEach, describe, expect, it } from "vitest";
import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { fakeService, type FakeService } from "../../test/fakeService.ts";
import { authStore } from "../../session/authStore.ts";
import { orgStore, initialOrgState } from "../../session/orgStore.ts";
import { settingsStore } from "../../platform/settingsStore.ts";
import { defaultSettings } from "../../platform/appSettings.ts";
import OrganizationSection from "./OrganizationSection.tsx";

let svc: FakeService;

beforeEach(() => {
  svc = fakeService();
  settingsStore.getState().setSettings({ ...defaultSettings(), apiBaseUrl: "https://api.test" });
  authStore.getState().setAuth("tok", "u1", "ann");
  orgStore.setState({ ...initialOrgState, orgs: [{ id: "o1", name: "Acme", plan: "team", role: "owner" }], activeOrgId: "o1" });
  svc.reply("GET /api/orgs/o1/members", { status: 200, body: { members: [{ userId: "u1", username: "ann", role: "owner" }] } });
  svc.reply("GET /api/orgs/o1/invites", { status: 200, body: { invites: [] } });
});

describe("adding a member by username", () => {
  it("says who was added as the service stored them, not as typed", async () => {
    svc.reply("POST /api/orgs/o1/members", { status: 201, body: { member: { userId: "u3", username: "Cleo", role: "member" } } });
    render(<OrganizationSection />);
    await userEvent.type(screen.getByLabelText("Username"), "  cLEO ");
    const form = screen.getByRole("heading", { name: "Add member by username" }).closest("section") as HTMLElement;
    await userEvent.selectOptions(within(form).getByLabelText("Role"), "Admin");
    await userEvent.click(screen.getByRole("button", { name: "Add" }));
    expect(await screen.findByText("Added Cleo as member")).toBeInTheDocument();
    expect(svc.requests.find((r) => r.method === "POST")?.body).toEqual({ username: "cLEO", role: "admin" });
    expect(screen.getByLabelText("Username")).toHaveValue("");
  });
});
