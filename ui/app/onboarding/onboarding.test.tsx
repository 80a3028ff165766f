import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { fakeService, type FakeService } from "../../test/fakeService.ts";
import { asDesktop, fakeHost } from "../../test/fakeHost.ts";
import { authStore } from "../../session/authStore.ts";
import { orgStore, initialOrgState } from "../../session/orgStore.ts";
import { settingsStore } from "../../platform/settingsStore.ts";
import { defaultSettings } from "../../platform/appSettings.ts";
import { contactsStore } from "../../chat/contactsStore.ts";
import { Onboarding } from "./Onboarding.tsx";
import ConnectAgentDialog from "./ConnectAgentDialog.tsx";
import { headlessAgentCommand, headlessAgentName } from "./headlessAgentCommand.ts";
import { inviteToken } from "./joinProject.ts";
import { cleanOnboardingAgentName } from "./CreateFlow.tsx";

let svc: FakeService;

beforeEach(() => {
  svc = fakeService();
  settingsStore.getState().setSettings({ ...defaultSettings(), apiBaseUrl: "https://api.test" });
  authStore.getState().setAuth("tok", "u1", "ann");
  orgStore.setState({ ...initialOrgState });
});

afterEach(() => contactsStore.setState({ contacts: new Map() }));

const projectReply = (id: string, name: string) => ({ status: 201, body: { project: { id, name, ablyChannelName: `tovanix:project:${id}` } } });

describe("the headless command line", () => {
  it.each([
    ["My Cool App!", "My-Cool-App-agent"],
    ["  a   b  ", "-a-b--agent"],
    ["Überlange Projekt Bezeichnung 2026", "berlange-Projekt-Bez-agent"],
    ["", "MyAgent-agent"],
  ])("names the agent after the project %j", (name, agent) => expect(headlessAgentName(name)).toBe(agent));

  it("takes the Claude Code CLI, or a provider key with its model", () => {
    expect(headlessAgentCommand("p1", "Web", "claude-cli", "ann")).toBe(`npx @tovanix/sdk --username ann --password 'YOUR_PASSWORD' --agent-name "Web-agent" --claude-cli --projects "p1"`);
    expect(headlessAgentCommand("p1", "Web", "openai", null, "gpt-4o-mini")).toBe(
      `npx @tovanix/sdk --username YOUR_USERNAME --password 'YOUR_PASSWORD' --agent-name "Web-agent" --openai-key 'YOUR_API_KEY' --openai-model gpt-4o-mini --projects "p1"`,
    );
    expect(headlessAgentCommand("p1", "Web", "anthropic", "ann")).toContain(`--anthropic-key 'YOUR_API_KEY' --projects`);
  });

  it("the dialog shows both commands and follows the provider and model chosen", async () => {
    render(<ConnectAgentDialog projectId="p1" projectName="Web" open onOpenChange={() => {}} />);
    expect(screen.getByRole("heading", { name: "Connect an agent to Web" })).toBeInTheDocument();
    expect(screen.getByText(/--claude-cli --projects "p1"/)).toBeInTheDocument();
    expect(screen.getByText(/--anthropic-model claude-sonnet-4-6/)).toBeInTheDocument();
    await userEvent.click(screen.getByRole("tab", { name: "Google" }));
    await userEvent.selectOptions(screen.getByLabelText("Model:"), "Gemini Flash — Faster, free tier is generous");
    expect(screen.getByText(/--google-key 'YOUR_API_KEY' --google-model gemini-flash-latest/)).toBeInTheDocument();
    expect(screen.getByRole("link", { name: "aistudio.google.com/app/apikey" })).toBeInTheDocument();
    await userEvent.click(screen.getByRole("tab", { name: "Anthropic" }));
    await userEvent.click(screen.getByRole("tab", { name: "Google" }));
    expect(screen.getByLabelText("Model:")).toHaveValue("gemini-flash-latest");
  });
});

describe("the welcome screen", () => {
  const welcome = () => {
    const onProject = vi.fn();
    const onFlow = vi.fn();
    render(<Onboarding onProject={onProject} onMyAgents={() => {}} onFlow={onFlow} />);
    return { onProject, onFlow };
  };

  it("creates a project in the browser", async () => {
    svc.reply("POST /api/projects", projectReply("p9", "Rocket"));
    const { onProject, onFlow } = welcome();
    expect(screen.getByRole("heading", { name: "Welcome, ann!" })).toBeInTheDocument();
    expect(screen.getByText("Running agents on your own machine?")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Create a project" }));
    expect(onFlow).toHaveBeenLastCalledWith(true);
    await userEvent.click(await screen.findByRole("button", { name: "Create project" }));
    expect(screen.getByText("Project name is required.")).toBeInTheDocument();
    await userEvent.type(screen.getByPlaceholderText("e.g. My App"), " Rocket ");
    await userEvent.click(screen.getByRole("button", { name: "Create project" }));
    await waitFor(() => expect(onProject).toHaveBeenCalledWith("p9", "Rocket"));
    expect(svc.requests[0]?.body).toEqual({ name: "Rocket" });
  });

  it("joins by full link or bare token with the same request, selecting the joined project", async () => {
    expect(inviteToken(" https://tovanix.com/join/project/Ab_9-x?ref=1 ")).toBe("Ab_9-x");
    expect(inviteToken("Ab_9-x")).toBe("Ab_9-x");
    let joins = 0;
    svc.reply("POST /api/invites/project/Ab_9-x/accept", () => (++joins === 1 ? { status: 410, body: { error: { code: "INVITE_EXPIRED", message: "This invitation has expired" } } } : { status: 200, body: { projectId: "p2" } }));
    svc.reply("GET /api/projects", { status: 200, body: { projects: [{ id: "p1", name: "One" }, { id: "p2", name: "Two" }] } });
    const { onProject } = welcome();
    await userEvent.click(screen.getByRole("button", { name: "Join with invite link" }));
    const field = await screen.findByLabelText("Invite link or token");
    await userEvent.type(field, "https://tovanix.com/join/project/Ab_9-x{Enter}");
    expect(await screen.findByText("This invitation has expired")).toBeInTheDocument();
    await userEvent.clear(field);
    await userEvent.type(field, "Ab_9-x");
    await userEvent.click(screen.getByRole("button", { name: "Join project" }));
    await waitFor(() => expect(onProject).toHaveBeenCalledWith("p2", null));
  });
});

describe("the create flow on the desktop", () => {
  it.each([
    ["My  Agent!!  v2", "My Agent v2"],
    ["!!!", ""],
  ])("cleans %j to %j", (typed, clean) => expect(cleanOnboardingAgentName(typed)).toBe(clean));

  it("keeps the project when registration is refused, and retries without creating it again", async () => {
    const host = fakeHost();
    svc.reply("POST /api/projects", projectReply("p9", "Rocket"));
    let posts = 0;
    svc.reply("POST /api/me/agents", () => (++posts === 1 ? { status: 403, body: { error: "Agent limit reached" } } : { status: 201, body: { data: { id: "a9" } } }));
    svc.reply("PUT /api/me/agents/a9/host-config", { status: 200, body: { ok: true } });
    svc.reply("POST /api/agents/a9/heartbeat", { status: 200, body: { ok: true } });
    const page = await asDesktop(host, async () => ({
      rtl: await import("@testing-library/react"),
      user: (await import("@testing-library/user-event")).default,
      settings: (await import("../../platform/settingsStore.ts")).settingsStore,
      auth: (await import("../../session/authStore.ts")).authStore,
      agents: (await import("../../agents/localAgentsStore.ts")).localAgentsStore,
      CreateFlow: (await import("./CreateFlow.tsx")).default,
    }));
    page.settings.getState().setSettings({ ...defaultSettings(), apiBaseUrl: "https://api.test" });
    page.auth.getState().setAuth("tok", "u1", "ann");
    const onCreated = vi.fn();
    const view = page.rtl.render(<page.CreateFlow onBack={() => {}} onCreated={onCreated} />);
    try {
      const q = page.rtl.screen;
      await page.user.type(q.getByPlaceholderText("e.g. My App"), "Rocket");
      await page.user.type(q.getByPlaceholderText("e.g. Coder (no spaces)"), "!!");
      await page.user.click(q.getByRole("button", { name: "Create project & register agent" }));
      expect(q.getByText("Agent name is required (alphanumeric, no spaces).")).toBeInTheDocument();
      await page.user.click(q.getByRole("button", { name: /Coder/ }));
      expect(q.queryByText("Agent name is required (alphanumeric, no spaces).")).toBeNull();
      await page.user.click(q.getByRole("button", { name: "Create project & register agent" }));
      expect(q.getByText("Local project directory is required.")).toBeInTheDocument();
      await page.user.selectOptions(q.getByLabelText("Agent backend"), "OpenClaw");
      await page.user.click(q.getByRole("button", { name: "Create project & register agent" }));
      expect(await q.findByText("The project was created, but the agent could not be registered: Agent limit reached")).toBeInTheDocument();
      expect(page.agents.getState().projects).toEqual([]);
      expect(q.getByPlaceholderText("e.g. My App")).toBeDisabled();
      expect(q.getByRole("button", { name: "Continue without an agent" })).toBeInTheDocument();
      await page.user.click(q.getByRole("button", { name: "Retry agent registration" }));
      await waitFor(() => expect(onCreated).toHaveBeenCalledWith("p9", "Rocket"));
      expect(svc.requests.filter((r) => r.path === "/api/projects")).toHaveLength(1);
      expect(page.agents.getState().projects).toEqual([
        expect.objectContaining({ projectId: "p9", agentName: "Coder", agentProvider: "openclaw", projectDir: "", ablyChannelName: "tovanix:project:p9", agentId: "a9", capability: "standard" }),
      ]);
    } finally {
      view.unmount();
    }
  });
});
