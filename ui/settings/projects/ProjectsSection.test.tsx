import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { fakeService, type FakeService } from "../../test/fakeService.ts";
import { asDesktop, fakeHost } from "../../test/fakeHost.ts";
import { localAgent } from "../../test/localAgent.ts";
import { authStore } from "../../session/authStore.ts";
import { orgStore, initialOrgState } from "../../session/orgStore.ts";
import { settingsStore } from "../../platform/settingsStore.ts";
import { defaultSettings } from "../../platform/appSettings.ts";
import { contactFromServer, contactsStore, type ProjectContact } from "../../chat/contactsStore.ts";
import { localAgentsStore, type LocalAgentRegistration } from "../../agents/localAgentsStore.ts";
import ProjectsSection from "./ProjectsSection.tsx";
import { LocalAgents } from "./LocalAgents.tsx";
import { inviteLinkUrl } from "./InviteLinks.tsx";
import { inviteState } from "../inviteState.ts";

let svc: FakeService;

const project = (id: string, patch: Partial<ProjectContact> = {}): ProjectContact => ({
  ...contactFromServer({ id, name: `Project ${id}`, role: "admin", ownerId: "u1", memberCount: 2, messageCount: 3, createdAt: "2026-03-04T10:00:00Z" }, undefined),
  ...patch,
});

function withProjects(...list: ProjectContact[]) {
  contactsStore.setState({ contacts: new Map(list.map((p) => [p.id, p])) });
}

beforeEach(() => {
  svc = fakeService();
  settingsStore.getState().setSettings({ ...defaultSettings(), apiBaseUrl: "https://api.test", machineName: "studio" });
  authStore.getState().setAuth("tok", "u1", "ann");
  orgStore.setState({ ...initialOrgState });
  localAgentsStore.getState().setProjects([]);
});

afterEach(() => {
  contactsStore.setState({ contacts: new Map() });
  vi.restoreAllMocks();
});

describe("the project list", () => {
  it("shows each project's facts and role, and an empty list's text", () => {
    const { unmount } = render(<ProjectsSection />);
    expect(screen.getByText("No projects yet. Create one below.")).toBeInTheDocument();
    expect(screen.getByText("You’re on the web client")).toBeInTheDocument();
    unmount();
    withProjects(project("p1"), project("p2", { role: "member", ownerId: "u9", memberCount: 1, messageCount: 1 }), project("p3", { role: "org-admin" }));
    render(<ProjectsSection />);
    const p1 = screen.getByRole("listitem", { name: "Project p1" });
    expect(within(p1).getByText("creator")).toBeInTheDocument();
    expect(within(p1).getByText("2 members")).toBeInTheDocument();
    expect(within(p1).getByText("3 messages")).toBeInTheDocument();
    expect(within(p1).getByText("Created Mar 4, 2026")).toBeInTheDocument();
    expect(within(p1).getByRole("button", { name: "Delete project" })).toBeInTheDocument();
    const p2 = screen.getByRole("listitem", { name: "Project p2" });
    expect(within(p2).getByText("member")).toBeInTheDocument();
    expect(within(p2).getByText("1 message")).toBeInTheDocument();
    expect(within(p2).queryByRole("button", { name: "Delete project" })).toBeNull();
    expect(within(p2).queryByText("+ Invite people or share a client portal")).toBeNull();
    const p3 = screen.getByRole("listitem", { name: "Project p3" });
    expect(within(p3).getByText("org")).toBeInTheDocument();
    expect(within(p3).getByRole("button", { name: "Join project" })).toBeInTheDocument();
    expect(within(p3).queryByRole("button", { name: "Leave project" })).toBeNull();
  });

  it("leaves a project after the confirmation, dropping its local agents; a refused leave changes nothing", async () => {
    withProjects(project("p1"), project("p2"));
    localAgentsStore.getState().setProjects([localAgent({ projectId: "p1", agentName: "Coder", agentId: "a1" }), localAgent({ projectId: "p2", agentName: "Other" })]);
    svc.reply("DELETE /api/projects/p1/members/u1", { status: 200, body: { ok: true } });
    svc.reply("DELETE /api/projects/p2", { status: 403, body: { error: "Only project admins can do this" } });
    svc.reply("DELETE /api/me/agents/a1/assignments", { status: 200, body: { ok: true } });
    svc.reply("GET /api/me/agents", { status: 200, body: { data: [] } });
    render(<ProjectsSection />);
    await userEvent.click(within(screen.getByRole("listitem", { name: "Project p1" })).getByRole("button", { name: "Leave project" }));
    const dialog = screen.getByRole("dialog", { name: "Leave project" });
    expect(dialog).toHaveTextContent("Leave this project? You will need to be re-invited to rejoin.");
    await userEvent.click(within(dialog).getByRole("button", { name: "Continue" }));
    await waitFor(() => expect(screen.queryByRole("listitem", { name: "Project p1" })).toBeNull());
    expect(localAgentsStore.getState().projects.map((a) => a.agentName)).toEqual(["Other"]);
    await waitFor(() => expect(svc.requests.some((r) => r.path === "/api/me/agents/a1/assignments")).toBe(true));

    await userEvent.click(screen.getByRole("button", { name: "Delete project" }));
    await userEvent.click(within(screen.getByRole("dialog", { name: "Delete project" })).getByRole("button", { name: "Delete" }));
    await waitFor(() => expect(svc.requests.some((r) => r.method === "DELETE" && r.path === "/api/projects/p2")).toBe(true));
    expect(screen.getByRole("listitem", { name: "Project p2" })).toBeInTheDocument();
  });

  it("creates a project in the browser: the name is required, the new card appears", async () => {
    orgStore.setState({ orgs: [{ id: "o1", name: "Team", plan: "team", role: "owner" }], activeOrgId: "o1" });
    svc.reply("POST /api/projects", (req) => ({ status: 201, body: { project: { id: "new", name: (req.body as { name: string }).name, ablyChannelName: "tovanix:project:new", orgId: "o1" } } }));
    render(<ProjectsSection />);
    await userEvent.click(screen.getByRole("button", { name: "+ Create new project" }));
    await userEvent.click(screen.getByRole("button", { name: "Create" }));
    expect(screen.getByRole("alert")).toHaveTextContent("Project name is required.");
    await userEvent.type(screen.getByPlaceholderText("Project name, e.g. My Frontend App"), "Rocket");
    await userEvent.selectOptions(screen.getByLabelText("Owner"), "Personal (no organization)");
    await userEvent.click(screen.getByRole("button", { name: "Create" }));
    expect(await screen.findByRole("listitem", { name: "Rocket" })).toBeInTheDocument();
    expect(svc.requests.at(-1)?.body).toEqual({ name: "Rocket" });
    expect(contactsStore.getState().contacts.get("new")).toMatchObject({ role: "admin", memberCount: 1, orgId: "o1" });
  });
});

describe("invitation links", () => {
  it("loads, dims used-up links, generates with the service's refusal shown, and revokes", async () => {
    withProjects(project("p1"));
    const later = new Date(Date.now() + 86_400_000).toISOString();
    svc.reply("GET /api/projects/p1/invites", {
      status: 200,
      body: {
        invites: [
          { id: "i1", token: "t1", role: "member", useCount: 5, maxUses: 5, expiresAt: null },
          { id: "i2", token: "t2", role: "observer", useCount: 0, maxUses: null, expiresAt: later },
        ],
      },
    });
    svc.reply("POST /api/projects/p1/invites", { status: 400, body: { error: "No more links today" } });
    svc.reply("DELETE /api/projects/p1/invites/i2", { status: 200, body: { ok: true } });
    render(<ProjectsSection />);
    await userEvent.click(screen.getByRole("button", { name: "+ Invite people or share a client portal" }));
    const limited = (await screen.findByText("(limit reached)", { exact: false })).closest("li");
    expect(limited).toHaveClass("dimmed");
    expect(limited).toHaveTextContent("5 uses / 5");
    expect(limited).not.toHaveTextContent("expires");
    await userEvent.selectOptions(screen.getByLabelText("Invite role"), "Client (read-only portal)");
    expect(screen.getByText(/A portal link lets your client follow this workspace/)).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Generate Link" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("No more links today");
    const portal = screen.getByText("Client portal").closest("li") as HTMLElement;
    await userEvent.click(within(portal).getByRole("button", { name: "Revoke" }));
    await waitFor(() => expect(screen.queryByText("Client portal")).toBeNull());
  });

  it("builds portal and join addresses, and reads expiry before the use limit", () => {
    expect(inviteLinkUrl({ role: "observer", token: "abc" }, "https://tovanix.com")).toBe("https://tovanix.com/portal/abc");
    expect(inviteLinkUrl({ role: "admin", token: "abc" }, "https://tovanix.com")).toBe("https://tovanix.com/join/project/abc");
    const base = { id: "i", token: "t", role: "member" as const, useCount: 1, maxUses: 1 };
    expect(inviteState({ ...base, expiresAt: "2020-01-01T00:00:00Z" }, Date.now())).toBe("expired");
    expect(inviteState({ ...base, expiresAt: null }, Date.now())).toBe("limit");
    expect(inviteState({ ...base, maxUses: null, expiresAt: null }, Date.now())).toBe("active");
  });
});

describe("local agents", () => {
  const coder = (patch: Partial<LocalAgentRegistration> = {}) => localAgent({ projectId: "p1", agentName: "Coder", agentId: "a1", projectDir: "/code", ...patch });

  it("refuses renaming to a name online in the project, saves an unchanged name", async () => {
    const p1 = project("p1", { onlineAgents: [{ connectionId: "c1", agentName: "Coder", agentId: "a1" }] });
    localAgentsStore.getState().setProjects([coder()]);
    svc.reply("POST /api/me/agents", { status: 200, body: { data: { id: "a1" } } });
    svc.reply("PUT /api/me/agents/a1/host-config", { status: 200, body: { ok: true } });
    svc.reply("POST /api/agents/a1/heartbeat", { status: 200, body: { ok: true } });
    render(<LocalAgents project={p1} />);
    await userEvent.click(screen.getByRole("button", { name: "Edit" }));
    const name = screen.getByPlaceholderText("Agent name (required, no spaces)");
    await userEvent.clear(name);
    await userEvent.type(name, "coder");
    await userEvent.click(screen.getByRole("button", { name: "Save" }));
    expect(screen.getByRole("alert")).toHaveTextContent('An agent named "coder" already exists in this project.');
    await userEvent.clear(name);
    await userEvent.type(name, "Coder");
    const instructions = screen.getByPlaceholderText("Agent instructions (supports markdown)...");
    await userEvent.clear(instructions);
    await userEvent.type(instructions, "Be brief.  ");
    await userEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(screen.getByText("Agent: Coder")).toBeInTheDocument());
    expect(localAgentsStore.getState().projects).toEqual([expect.objectContaining({ agentName: "Coder", agentId: "a1", agentInstructions: "Be brief." })]);
  });

  it("a rename the account has no room for releases the old agent first, then registers the new name", async () => {
    localAgentsStore.getState().setProjects([coder()]);
    let posts = 0;
    svc.reply("POST /api/me/agents", () => (++posts === 1 ? { status: 402, body: { error: { code: "QUOTA_EXCEEDED", message: "No room" } } } : { status: 201, body: { data: { id: "a2" } } }));
    svc.reply("DELETE /api/me/agents/a1/assignments", { status: 200, body: { ok: true } });
    svc.reply("GET /api/me/agents", { status: 200, body: { data: [] } });
    svc.reply("PUT /api/me/agents/a2/host-config", { status: 200, body: { ok: true } });
    svc.reply("POST /api/agents/a2/heartbeat", { status: 200, body: { ok: true } });
    render(<LocalAgents project={project("p1")} />);
    await userEvent.click(screen.getByRole("button", { name: "Edit" }));
    const name = screen.getByPlaceholderText("Agent name (required, no spaces)");
    await userEvent.clear(name);
    await userEvent.type(name, "Builder");
    await userEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(screen.getByText("Agent: Builder")).toBeInTheDocument());
    const order = svc.requests.map((r) => `${r.method} ${r.path}`);
    expect(order.indexOf("DELETE /api/me/agents/a1/assignments")).toBeLessThan(order.lastIndexOf("POST /api/me/agents"));
    expect(localAgentsStore.getState().projects).toEqual([expect.objectContaining({ agentName: "Builder", agentId: "a2" })]);
  });

  it("adds an OpenClaw agent without a directory, shows a refusal under the form, and links a restored agent's directory", async () => {
    localAgentsStore.getState().setProjects([localAgent({ projectId: "p1", agentName: "Restored", projectDir: "", agentInstructions: "First line\nsecond" })]);
    svc.reply("POST /api/me/agents", (req) =>
      (req.body as { name: string }).name === "Gate" ? { status: 201, body: { data: { id: "g1" } } } : { status: 403, body: { error: { code: "FORBIDDEN", message: "Not in project" } } },
    );
    svc.reply("PUT /api/me/agents/g1/host-config", { status: 200, body: { ok: true } });
    svc.reply("POST /api/agents/g1/heartbeat", { status: 200, body: { ok: true } });
    render(<LocalAgents project={project("p1")} />);
    expect(screen.getByText("restored from cloud — needs local directory")).toBeInTheDocument();
    expect(screen.getByText("First line")).toBeInTheDocument();
    await userEvent.type(screen.getByLabelText("Directory for Restored"), "/srv/app");
    await userEvent.click(screen.getByRole("button", { name: "Link" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Restored could not be registered: Not in project");

    await userEvent.click(screen.getByRole("button", { name: "+ Add another agent" }));
    await userEvent.type(screen.getByPlaceholderText("Agent name (required, no spaces)"), "Gate");
    await userEvent.selectOptions(screen.getByLabelText("Agent backend"), "OpenClaw");
    expect(screen.getByText("Permissions for OpenClaw agents come from your OpenClaw gateway configuration.")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Link" }));
    await waitFor(() => expect(screen.getByText("local gateway")).toBeInTheDocument());
    expect(localAgentsStore.getState().projects.find((a) => a.agentName === "Gate")).toMatchObject({ agentId: "g1", projectDir: "", agentProvider: "openclaw" });
  });
});

describe("creating a project on the desktop", () => {
  it("keeps the project when the service refuses its agent, and adds no local agent", async () => {
    const host = fakeHost();
    svc.reply("POST /api/projects", { status: 201, body: { project: { id: "new", name: "Rocket", ablyChannelName: "tovanix:project:new" } } });
    svc.reply("POST /api/me/agents", { status: 402, body: { error: { code: "QUOTA_EXCEEDED", message: "Agent limit reached." } } });
    const page = await asDesktop(host, async () => ({
      rtl: await import("@testing-library/react"),
      user: (await import("@testing-library/user-event")).default,
      settings: (await import("../../platform/settingsStore.ts")).settingsStore,
      auth: (await import("../../session/authStore.ts")).authStore,
      contacts: (await import("../../chat/contactsStore.ts")).contactsStore,
      agents: (await import("../../agents/localAgentsStore.ts")).localAgentsStore,
      Section: (await import("./ProjectsSection.tsx")).default,
    }));
    page.settings.getState().setSettings({ ...defaultSettings(), apiBaseUrl: "https://api.test" });
    page.auth.getState().setAuth("tok", "u1", "ann");
    const view = page.rtl.render(<page.Section />);
    try {
      const q = page.rtl.screen;
      expect(q.getByText("All projects you belong to. Projects registered on this machine will run an AI agent.")).toBeInTheDocument();
      await page.user.click(q.getByRole("button", { name: "+ Create new project" }));
      await page.user.type(q.getByPlaceholderText("Project name, e.g. My Frontend App"), "Rocket");
      await page.user.click(q.getByRole("button", { name: "Create & Link" }));
      expect(q.getByText("Agent name is required.")).toBeInTheDocument();
      await page.user.click(q.getByRole("button", { name: /Reviewer/ }));
      await page.user.click(q.getByRole("button", { name: "Create & Link" }));
      expect(q.getByText("Local directory is required.")).toBeInTheDocument();
      await page.user.type(q.getByPlaceholderText("Local path, e.g. C:\\Users\\you\\Code\\my-project"), "/code/rocket");
      await page.user.click(q.getByRole("button", { name: "Create & Link" }));
      expect(await q.findByText("Project created, but the agent could not be registered: Agent limit reached. Register it from the project card when ready.")).toBeInTheDocument();
      expect(page.contacts.getState().contacts.has("new")).toBe(true);
      expect(page.agents.getState().projects).toEqual([]);
      const agentPost = svc.requests.find((r) => r.path === "/api/me/agents");
      expect(agentPost?.body).toMatchObject({ name: "Reviewer", projectId: "new" });
    } finally {
      view.unmount();
    }
  });
});
