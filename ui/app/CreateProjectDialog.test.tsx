import { beforeEach, describe, expect, it, vi } from "vitest";
import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { fakeService, type FakeService } from "../test/fakeService.ts";
import { authStore } from "../session/authStore.ts";
import { orgStore, initialOrgState } from "../session/orgStore.ts";
import { settingsStore } from "../platform/settingsStore.ts";
import { defaultSettings } from "../platform/appSettings.ts";
import CreateProjectDialog from "./CreateProjectDialog.tsx";

let svc: FakeService;
const team = { id: "o1", name: "Team", plan: "team", role: "owner" };
const lab = { id: "o2", name: "Lab", plan: "team", role: "member" };

beforeEach(() => {
  svc = fakeService();
  svc.reply("POST /api/projects", { status: 201, body: { project: { id: "new", name: "Rocket", ablyChannelName: "tovanix:project:new" } } });
  settingsStore.getState().setSettings({ ...defaultSettings(), apiBaseUrl: "https://api.test" });
  authStore.getState().setAuth("tok", "u1", "ann");
  orgStore.setState({ ...initialOrgState });
});

describe("the create-project dialog", () => {
  it("asks for an organization only among several, without a personal choice, and creates in the chosen one", async () => {
    orgStore.setState({ orgs: [team, lab], activeOrgId: "o1" });
    const onCreated = vi.fn();
    render(<CreateProjectDialog open onOpenChange={() => {}} onCreated={onCreated} />);
    const choice = screen.getByLabelText("Organization");
    expect(choice).toHaveValue("o1");
    expect([...(choice as HTMLSelectElement).options].map((o) => o.text)).toEqual(["Team", "Lab"]);
    await userEvent.selectOptions(choice, "Lab");
    await userEvent.type(screen.getByPlaceholderText("e.g. Acme Website Redesign"), "Rocket{Enter}");
    await waitFor(() => expect(onCreated).toHaveBeenCalledWith("new", "Rocket"));
    expect(svc.requests[0]?.body).toMatchObject({ name: "Rocket", orgId: "o2" });
  });

  it("goes to the only organization without asking", async () => {
    orgStore.setState({ orgs: [team], activeOrgId: "o1" });
    render(<CreateProjectDialog open onOpenChange={() => {}} onCreated={() => {}} />);
    expect(screen.queryByLabelText("Organization")).not.toBeInTheDocument();
    await userEvent.type(screen.getByPlaceholderText("e.g. Acme Website Redesign"), "Rocket{Enter}");
    await waitFor(() => expect(svc.requests[0]?.body).toMatchObject({ orgId: "o1" }));
  });
});
