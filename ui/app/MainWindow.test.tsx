import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useLayoutEffect } from "react";
import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { fakeService } from "../test/fakeService.ts";
import { fakeRealtime } from "../test/fakeRealtime.ts";
import { authStore } from "../session/authStore.ts";
import { settingsStore } from "../platform/settingsStore.ts";
import { defaultSettings } from "../platform/appSettings.ts";
import { contactFromServer, contactsStore } from "../chat/contactsStore.ts";
import { messagesStore } from "../chat/messagesStore.ts";
import type { SettingsPaneSlotProps } from "./settingsPaneSlot.ts";
import { MainWindow } from "./MainWindow.tsx";

vi.mock("../realtime/realtimeClient.ts", () => ({
  createRealtimeClient: () => fakeRealtime(),
  closeRealtimeClient: () => {},
  currentRealtimeClient: () => null,
  onRealtimeConnected: () => () => {},
}));

const projects = (...names: Array<[string, boolean]>) =>
  contactsStore.setState({
    contacts: new Map(names.map(([name, online]) => [name, { ...contactFromServer({ id: name, name }, undefined), isOnline: online }])),
  });

function setWidth(px: number) {
  Object.defineProperty(window, "innerWidth", { configurable: true, value: px });
  window.dispatchEvent(new Event("resize"));
}

beforeEach(() => {
  const svc = fakeService();
  svc.reply("GET /api/orgs", { status: 200, body: { orgs: [] } });
  svc.reply("GET /api/projects/alpha/messages", { status: 200, body: { messages: [] } });
  svc.reply("GET /api/projects/beta/messages", { status: 200, body: { messages: [] } });
  settingsStore.getState().setSettings({ ...defaultSettings(), apiBaseUrl: "https://api.test" });
  authStore.getState().setAuth("tok", "u1", "ann");
  messagesStore.getState().loadMessages({});
  window.history.replaceState(null, "", "/");
  setWidth(1200);
});

afterEach(() => contactsStore.setState({ contacts: new Map() }));


// The pane as the page's root hands it in: its section as the heading, a way to another section, and Close.
function FakeSettingsPane({ section, onSectionChange, onClose }: SettingsPaneSlotProps) {
  const name = section ?? "general";
  return (
    <section>
      <h2>{name[0]!.toUpperCase() + name.slice(1)}</h2>
      <button onClick={() => onSectionChange("security")}>Security</button>
      <button onClick={onClose}>Close settings</button>
    </section>
  );
}

describe("the main window", () => {
  it("groups the sidebar by online state and shows the placeholder until a project is picked", () => {
    projects(["alpha", true], ["beta", false], ["gamma", false]);
    render(<MainWindow settingsPane={FakeSettingsPane} />);
    expect(screen.getByRole("heading", { name: "Active — 1" })).toBeInTheDocument();
    expect(screen.getByRole("heading", { name: "Offline — 2" })).toBeInTheDocument();
    expect(screen.getByRole("heading", { name: "Select a project to chat" })).toBeInTheDocument();
    expect(screen.getByTitle("Settings")).toHaveTextContent("ann");
  });

  it("selects a project into the address, and back and forward move between places", async () => {
    projects(["alpha", false], ["beta", false]);
    render(<MainWindow settingsPane={FakeSettingsPane} />);
    await userEvent.click(screen.getByRole("button", { name: /alpha/ }));
    expect(window.location.hash).toBe("#chat/alpha");
    expect(screen.getByRole("button", { name: /alpha/ })).toHaveAttribute("aria-current", "true");
    await userEvent.click(screen.getByRole("button", { name: /beta/ }));
    expect(window.location.hash).toBe("#chat/beta");
    await act(async () => {
      window.history.back();
      await new Promise((r) => window.addEventListener("popstate", r, { once: true }));
    });
    expect(screen.getByRole("button", { name: /alpha/ })).toHaveAttribute("aria-current", "true");
    await userEvent.click(screen.getByTitle("Settings"));
    expect(window.location.hash).toBe("#settings");
    expect(await screen.findByRole("heading", { name: "General" })).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Security" }));
    expect(window.location.hash).toBe("#settings/security");
    await userEvent.click(screen.getByRole("button", { name: "Close settings" }));
    expect(window.location.hash).toBe("#chat/alpha");
  });

  it("opens at the place the address names", async () => {
    projects(["alpha", false], ["beta", false]);
    window.history.replaceState(null, "", "/#settings/billing");
    const { unmount } = render(<MainWindow settingsPane={FakeSettingsPane} />);
    expect(await screen.findByRole("heading", { name: "Billing" })).toBeInTheDocument();
    unmount();
    window.history.replaceState(null, "", "/#chat/beta");
    render(<MainWindow settingsPane={FakeSettingsPane} />);
    expect(screen.getByRole("button", { name: /beta/ })).toHaveAttribute("aria-current", "true");
  });

  it("follows an address set after its first drawing and before it listened for changes", () => {
    projects(["alpha", false], ["beta", false]);
    // Runs once the window is drawn, before the window's own effects.
    function MovesAddress() {
      useLayoutEffect(() => window.history.replaceState(null, "", "/#chat/beta"), []);
      return null;
    }
    render(
      <>
        <MainWindow settingsPane={FakeSettingsPane} />
        <MovesAddress />
      </>,
    );
    expect(screen.getByRole("button", { name: /beta/ })).toHaveAttribute("aria-current", "true");
  });

  it("on a narrow window shows the sidebar or the chat, keeping the selection across a resize", async () => {
    projects(["alpha", false]);
    setWidth(500);
    render(<MainWindow settingsPane={FakeSettingsPane} />);
    expect(screen.queryByRole("heading", { name: "Select a project to chat" })).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: /alpha/ }));
    expect(screen.queryByRole("navigation", { name: "Projects" })).toBeNull();
    act(() => setWidth(1000));
    const sidebar = screen.getByRole("navigation", { name: "Projects" });
    expect(within(sidebar).getByRole("button", { name: /alpha/ })).toHaveAttribute("aria-current", "true");
  });

  it("shows the welcome screen to a user without projects", () => {
    render(<MainWindow settingsPane={FakeSettingsPane} />);
    expect(screen.getByRole("heading", { name: "Welcome, ann!" })).toBeInTheDocument();
    expect(screen.getByText("No projects yet")).toBeInTheDocument();
  });
});
