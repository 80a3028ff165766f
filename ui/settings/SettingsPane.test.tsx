import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { fakeService, type FakeService } from "../test/fakeService.ts";
import { asDesktop, fakeHost } from "../test/fakeHost.ts";
import { authStore } from "../session/authStore.ts";
import { orgStore, initialOrgState, type Org } from "../session/orgStore.ts";
import { staffStore } from "../session/staffStore.ts";
import { settingsStore } from "../platform/settingsStore.ts";
import { defaultSettings } from "../platform/appSettings.ts";
import { storage } from "../platform/storage.ts";
import { contactFromServer, contactsStore } from "../chat/contactsStore.ts";
import { trustStore } from "../agents/trustStore.ts";
import SettingsPane from "./SettingsPane.tsx";

let svc: FakeService;
const reload = vi.fn();

vi.mock("../session/signOut.ts", async (importOriginal) => {
  const real = await importOriginal<typeof import("../session/signOut.ts")>();
  return { ...real, signOutLocally: () => real.signOutLocally({ reload }) };
});

const org = (role: string, id = "o1"): Org => ({ id, name: `Org ${id}`, plan: "team", role });

beforeEach(() => {
  svc = fakeService();
  svc.reply("GET /api/auth/me", { status: 200, body: { userId: "u1", username: "ann", email: "ann@example.com", isStaff: false } });
  settingsStore.getState().setSettings({ ...defaultSettings(), apiBaseUrl: "https://api.test" });
  authStore.getState().setAuth("tok", "u1", "ann");
  orgStore.setState({ ...initialOrgState });
  staffStore.setState({ loadedFor: null, isStaff: false });
  reload.mockClear();
});

afterEach(() => vi.unstubAllGlobals());

function pane(section: string | null, narrow = false) {
  const onClose = vi.fn();
  const onSectionChange = vi.fn();
  const view = render(<SettingsPane section={section} narrow={narrow} onClose={onClose} onSectionChange={onSectionChange} />);
  return { onClose, onSectionChange, ...view };
}

describe("the settings pane", () => {
  it("opens General for an unknown section, switches sections and closes on Escape", async () => {
    const { onClose, onSectionChange } = pane("no-such-section");
    expect(screen.getByRole("heading", { name: "General" })).toBeInTheDocument();
    expect(screen.getByText("Signed in")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Security" }));
    expect(onSectionChange).toHaveBeenCalledWith("security");
    await userEvent.keyboard("{Escape}");
    expect(onClose).toHaveBeenCalled();
    expect(screen.queryByRole("button", { name: "Moderation" })).toBeNull();
  });

  it("shows Moderation to staff", async () => {
    svc.reply("GET /api/auth/me", { status: 200, body: { userId: "u1", username: "ann", isStaff: true } });
    pane("general");
    expect(await screen.findByRole("button", { name: "Moderation" })).toBeInTheDocument();
  });

  it.each([
    { orgs: [org("member")], title: "Admin access required" },
    { orgs: [], title: "Create an organization" },
  ])("locks Billing for $title", async ({ orgs, title }) => {
    orgStore.setState({ orgs, activeOrgId: orgs[0]?.id ?? null });
    const { onSectionChange } = pane("billing");
    expect(screen.getByRole("heading", { name: title })).toBeInTheDocument();
    if (orgs.length === 0) {
      await userEvent.click(screen.getByRole("button", { name: "Go to Organization" }));
      expect(onSectionChange).toHaveBeenCalledWith("organization");
    }
  });

  it("shows Billing to an organization admin, and switches organizations from the list", async () => {
    orgStore.setState({ orgs: [org("admin", "o1"), org("member", "o2")], activeOrgId: "o1" });
    pane("billing");
    expect(screen.queryByText("Admin access required")).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: /Managing/ }));
    await userEvent.click(screen.getByRole("button", { name: /Org o2/ }));
    expect(orgStore.getState().activeOrgId).toBe("o2");
    expect(await screen.findByText("Admin access required")).toBeInTheDocument();
  });

  it("on a narrow window starts on the list and goes back to it from a section", async () => {
    const { rerender, onClose, onSectionChange } = pane(null, true);
    expect(screen.queryByRole("heading", { name: "General" })).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: "Security" }));
    rerender(<SettingsPane section="security" narrow onClose={onClose} onSectionChange={onSectionChange} />);
    expect(screen.getByRole("heading", { name: "Security" })).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Settings" }));
    expect(screen.getByRole("button", { name: "General" })).toBeInTheDocument();
  });
});

describe("the Security section", () => {
  async function changePassword(current: string, next: string, confirm: string) {
    for (const [label, value] of [["Current password", current], ["New password", next], ["Confirm new password", confirm]] as const) {
      const field = screen.getByLabelText(label);
      await userEvent.clear(field);
      if (value) await userEvent.paste(value);
    }
    await userEvent.click(screen.getByRole("button", { name: "Change Password" }));
  }

  it("checks the password fields in order before any request, then puts the new token in use", async () => {
    svc.reply("POST /api/auth/change-password", { status: 200, body: { ok: true, token: "tok2" } });
    pane("security");
    const cases: [string, string, string, string][] = [
      ["", "abcdefgh", "abcdefgh", "Both fields are required."],
      ["old", "abcdefgh", "abcdefgX", "New passwords don't match."],
      ["old", "abcdefg", "abcdefg", "New password must be at least 8 characters."],
    ];
    for (const [current, next, confirm, message] of cases) {
      await changePassword(current, next, confirm);
      expect(screen.getByRole("alert")).toHaveTextContent(message);
    }
    expect(svc.requests.filter((r) => r.path === "/api/auth/change-password")).toHaveLength(0);
    await changePassword("old", "abcdefgh", "abcdefgh");
    expect(await screen.findByRole("button", { name: "Password Changed!" })).toBeInTheDocument();
    expect(svc.requests.find((r) => r.path === "/api/auth/change-password")?.body).toEqual({ currentPassword: "old", newPassword: "abcdefgh" });
    expect(authStore.getState().token).toBe("tok2");
    expect(await storage.get("auth")).toEqual({ token: "tok2", userId: "u1", username: "ann" });
    expect(screen.getByLabelText("Current password")).toHaveValue("");
  });

  it("shows the service's refusal and keeps the fields", async () => {
    svc.reply("POST /api/auth/change-password", { status: 403, body: { error: "Current password is incorrect" } });
    pane("security");
    await changePassword("wrong", "abcdefgh", "abcdefgh");
    expect(await screen.findByRole("alert")).toHaveTextContent("Current password is incorrect");
    expect(screen.getByLabelText("Current password")).toHaveValue("wrong");
    expect(authStore.getState().token).toBe("tok");
  });

  it("loads and updates the e-mail address", async () => {
    svc.reply("POST /api/auth/update-email", (req) => ({ status: 200, body: { email: (req.body as { email: string }).email } }));
    pane("security");
    const field = screen.getByLabelText("Email");
    await waitFor(() => expect(field).toHaveValue("ann@example.com"));
    await userEvent.clear(field);
    await userEvent.click(screen.getByRole("button", { name: "Update Email" }));
    expect(screen.getByRole("alert")).toHaveTextContent("Email is required.");
    await userEvent.type(field, "  new@example.com {Enter}");
    expect(await screen.findByRole("button", { name: "Email Updated!" })).toBeInTheDocument();
    expect(svc.requests.at(-1)?.body).toEqual({ email: "new@example.com" });
  });

  it("previews the deletion and deletes by typed username, then forgets this machine's data and signs out", async () => {
    svc.reply("GET /api/me/account-deletion", {
      status: 200,
      body: {
        data: {
          blockers: [],
          orgsToDelete: [{ id: "o1", name: "Ann's workspace", projectCount: 2, sharedProjectCount: 1 }],
          orgsToTransfer: [{ id: "o2", name: "Team" }],
          orgsToLeave: [{ name: "Club" }, { name: "Guild" }],
          confirmWith: "username",
          username: "Ann",
        },
      },
    });
    svc.reply("DELETE /api/me", { status: 200, body: { ok: true } });
    // Ann belongs to p1 and p2; Bob, another account of this machine, runs
    // agents in p2 (shared with Ann) and p9.
    contactsStore.setState({ contacts: new Map(["p1", "p2"].map((id) => [id, contactFromServer({ id, name: id }, undefined)])) });
    const bobsAgents = [
      { projectId: "p2", agentName: "Bobs", accountId: "u2" },
      { projectId: "p9", agentName: "Bobs", accountId: "u2" },
    ];
    await storage.set("local_projects", [{ projectId: "p1", agentName: "Anns", accountId: "u1" }, ...bobsAgents]);
    const cached = (project: string) => [{ id: `m-${project}`, conversationId: project, sender: "them", senderName: "Cleo", text: "hi", timestamp: "2024-05-01T10:00:00Z", status: "done" }];
    await storage.set("chat_messages", { p1: cached("p1"), p2: cached("p2"), p9: cached("p9") });
    for (const p of ["p1", "p2", "p9"]) await storage.set(`chat_history:${p}`, cached(p));
    const trusted = { p1: ["u7"], p2: ["u8"], p9: ["u9"] };
    await storage.set("project_trust", trusted);
    trustStore.getState().loadTrusted(trusted);
    pane("security");
    await userEvent.click(screen.getByRole("button", { name: "Delete my account…" }));
    expect(await screen.findByText("Ann's workspace is deleted with its 2 projects, messages, files, agents and API keys — 1 of those projects are shared with other people, who lose access too.")).toBeInTheDocument();
    expect(screen.getByText("Team stays with its other owner.")).toBeInTheDocument();
    expect(screen.getByText(/^You leave Club, Guild\. Your messages there stay for the others, shown as "Deleted user";/)).toBeInTheDocument();
    const remove = screen.getByRole("button", { name: "Permanently delete my account" });
    await userEvent.type(screen.getByLabelText("Type Ann to confirm"), " an");
    expect(remove).toBeDisabled();
    await userEvent.type(screen.getByLabelText("Type Ann to confirm"), "n ");
    await userEvent.click(remove);
    await waitFor(() => expect(reload).toHaveBeenCalled());
    expect(svc.requests.find((r) => r.method === "DELETE")?.body).toEqual({ confirm: "ann" });
    // Another account's agents, cached chats and trusted senders on this
    // machine stay, also in the project it shared with Ann.
    expect(await storage.get("local_projects")).toEqual(bobsAgents);
    expect(await storage.get("chat_messages")).toEqual({ p2: cached("p2"), p9: cached("p9") });
    expect(await storage.get("chat_history:p1")).toBeNull();
    expect([await storage.get("chat_history:p2"), await storage.get("chat_history:p9")]).toEqual([cached("p2"), cached("p9")]);
    expect(await storage.get("project_trust")).toEqual({ p2: ["u8"], p9: ["u9"] });
    expect(authStore.getState().token).toBeNull();
  });

  it("offers only Cancel while something blocks the deletion", async () => {
    svc.reply("GET /api/me/account-deletion", { status: 200, body: { data: { blockers: [{ orgId: "o1", message: "Crew has other members." }], confirmWith: "password" } } });
    pane("security");
    await userEvent.click(screen.getByRole("button", { name: "Delete my account…" }));
    expect(await screen.findByText("Crew has other members.")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Permanently delete my account" })).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(screen.getByRole("button", { name: "Delete my account…" })).toBeInTheDocument();
  });
});

describe("the General section on the desktop", () => {
  it("saves the machine name and empty key fields as null through the host, and keeps keys out of the store file", async () => {
    const host = fakeHost();
    let saved: Record<string, unknown> | null = null;
    host.commands.set("save_settings", (a) => {
      saved = a.settings as Record<string, unknown>;
      // The host keeps the keys in the credential store, not in the file.
      host.store.set("app_settings", { ...saved, anthropicApiKey: null, openaiApiKey: null, googleApiKey: null });
    });
    const page = await asDesktop(host, async () => ({
      rtl: await import("@testing-library/react"),
      user: (await import("@testing-library/user-event")).default,
      settings: (await import("../platform/settingsStore.ts")).settingsStore,
      auth: (await import("../session/authStore.ts")).authStore,
      GeneralSection: (await import("./account/GeneralSection.tsx")).GeneralSection,
    }));
    page.settings.getState().setSettings({ ...defaultSettings(), apiBaseUrl: "https://api.test", anthropicApiKey: "sk-ant-old" });
    page.auth.getState().setAuth("tok", "u1", "ann");
    const view = page.rtl.render(<page.GeneralSection />);
    try {
      const q = page.rtl.screen;
      await page.user.type(q.getByLabelText("Machine name (cosmetic label)"), "studio");
      expect(q.getByText("configured")).toBeInTheDocument();
      await page.user.clear(q.getByLabelText("Anthropic (Claude)"));
      await page.user.type(q.getByLabelText("OpenAI (Codex)"), "sk-new");
      await page.user.click(q.getByRole("button", { name: "Save Settings" }));
      expect(await q.findByRole("button", { name: "Saved!" })).toBeInTheDocument();
      expect(saved).toMatchObject({ machineName: "studio", anthropicApiKey: null, openaiApiKey: "sk-new", googleApiKey: null });
      expect(host.store.get("app_settings")).toMatchObject({ machineName: "studio", openaiApiKey: null });
      expect(host.store.get("schema_version")).toBe(2);
      expect(page.settings.getState().settings).toMatchObject({ machineName: "studio", openaiApiKey: "sk-new" });
    } finally {
      view.unmount();
    }
  });
});
