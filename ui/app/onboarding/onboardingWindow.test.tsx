import { describe, expect, it, vi } from "vitest";
import { fakeService } from "../../test/fakeService.ts";
import { fakeRealtime } from "../../test/fakeRealtime.ts";
import { asDesktop, fakeHost } from "../../test/fakeHost.ts";
import { defaultSettings } from "../../platform/appSettings.ts";

vi.mock("../../realtime/realtimeClient.ts", () => ({
  createRealtimeClient: () => fakeRealtime(),
  closeRealtimeClient: () => {},
  currentRealtimeClient: () => null,
  onRealtimeConnected: () => () => {},
}));

describe("the main window during onboarding", () => {
  // The whole window on fresh module copies: slow on a busy machine.
  it("keeps the create flow up after the project exists, until its agent is registered, then offers to connect more", { timeout: 20_000 }, async () => {
    const svc = fakeService();
    svc.reply("GET /api/orgs", { status: 200, body: { orgs: [] } });
    svc.reply("GET /api/projects/p9/messages", { status: 200, body: { data: [] } });
    svc.reply("POST /api/projects", { status: 201, body: { project: { id: "p9", name: "Rocket", ablyChannelName: "tovanix:project:p9" } } });
    let posts = 0;
    svc.reply("POST /api/me/agents", () => (++posts === 1 ? { status: 403, body: { error: "Agent limit reached" } } : { status: 201, body: { data: { id: "a9" } } }));
    svc.reply("PUT /api/me/agents/a9/host-config", { status: 200, body: { ok: true } });
    svc.reply("POST /api/agents/a9/heartbeat", { status: 200, body: { ok: true } });
    const page = await asDesktop(fakeHost(), async () => ({
      rtl: await import("@testing-library/react"),
      user: (await import("@testing-library/user-event")).default,
      settings: (await import("../../platform/settingsStore.ts")).settingsStore,
      auth: (await import("../../session/authStore.ts")).authStore,
      contacts: (await import("../../chat/contactsStore.ts")).contactsStore,
      MainWindow: (await import("../MainWindow.tsx")).MainWindow,
    }));
    page.settings.getState().setSettings({ ...defaultSettings(), apiBaseUrl: "https://api.test" });
    page.auth.getState().setAuth("tok", "u1", "ann");
    window.history.replaceState(null, "", "/");
    const view = page.rtl.render(<page.MainWindow settingsPane={() => null} />);
    try {
      const q = page.rtl.screen;
      await page.user.click(q.getByRole("button", { name: "Create a project" }));
      await page.user.type(await q.findByPlaceholderText("e.g. My App"), "Rocket");
      await page.user.type(q.getByPlaceholderText("e.g. Coder (no spaces)"), "Coder");
      await page.user.type(q.getByPlaceholderText("e.g. C:\\Users\\you\\Code\\my-project"), "/code");
      await page.user.click(q.getByRole("button", { name: "Create project & register agent" }));
      expect(await q.findByText("The project was created, but the agent could not be registered: Agent limit reached")).toBeInTheDocument();
      expect(page.contacts.getState().contacts.has("p9")).toBe(true);
      await page.user.click(q.getByRole("button", { name: "Retry agent registration" }));
      expect(await q.findByRole("dialog", { name: "Connect an agent to Rocket" })).toBeInTheDocument();
      expect(window.location.hash).toBe("#chat/p9");
    } finally {
      view.unmount();
      page.contacts.setState({ contacts: new Map() });
    }
  });
});
