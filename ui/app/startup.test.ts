import { describe, expect, it, vi } from "vitest";
import { asDesktop, fakeHost, type FakeHost } from "../test/fakeHost.ts";
import { fakeService, type FakeService } from "../test/fakeService.ts";

const base = "https://api.test";
const hostSettings = { anthropicApiKey: null, openaiApiKey: null, googleApiKey: null, machineName: "studio", apiBaseUrl: base };
const cached = { id: "m1", conversationId: "p1", sender: "me", senderName: "ann", text: "hi", timestamp: "2026-12-15T10:00:00.000Z", status: "done" };
const project = { id: "p1", name: "Alpha", role: "admin", ablyChannelName: "tovanix:project:p1" };

const loadApp = () =>
  Promise.all([import("./startup.ts"), import("../session/authStore.ts"), import("../platform/settingsStore.ts"), import("../chat/contactsStore.ts"), import("../agents/localAgentsStore.ts"), import("../agents/trustStore.ts"), import("../session/orgStore.ts"), import("../chat/messagesStore.ts")]).then(
    ([startup, auth, settings, contacts, agents, trust, orgs, messages]) => ({ ...startup, ...auth, ...settings, ...contacts, ...agents, ...trust, ...orgs, ...messages }),
  );

interface World {
  log: string[];
  host: FakeHost;
  svc: FakeService;
}

function world(): World {
  const log: string[] = [];
  const host = fakeHost(log);
  host.commands.set("get_settings", () => hostSettings);
  host.commands.set("save_settings", () => null);
  const svc = fakeService(log);
  svc.reply("GET /api/auth/me", { status: 200, body: { userId: "u1", username: "ann", isStaff: false } });
  svc.reply("GET /api/projects", { status: 200, body: { projects: [project] } });
  svc.reply("GET /api/orgs", { status: 200, body: { orgs: [{ id: "o1", name: "Ann", plan: "free", role: "owner" }] } });
  return { log, host, svc };
}

describe("start-up", () => {
  it("restores the stored state in its fixed order", async () => {
    const { log, host } = world();
    host.store.set("schema_version", 2);
    host.store.set("auth", { token: "tok", userId: "u1", username: "ann" });
    host.store.set("local_projects", [{ projectId: "p1", name: "Alpha", projectDir: "/w", ablyChannelName: "tovanix:project:p1", agentName: "" }]);
    host.store.set("project_trust", { p1: ["u2"] });
    host.store.set("chat_messages", { p1: [cached] });
    const app = await asDesktop(host, loadApp);
    const result = await app.runStartup({ onCheckout: () => log.push("checkout") });

    expect(result).toEqual({ next: "app", projectsNotice: null });
    expect(log).toEqual([
      "plugin:store|get schema_version",
      "plugin:store|get auth",
      "get_settings",
      "GET /api/auth/me",
      "GET /api/projects",
      "GET /api/orgs",
      "plugin:store|get local_projects",
      // The agents stored without an account become the signed-in account's.
      "plugin:store|set local_projects",
      "plugin:store|get project_trust",
      "GET /api/me/agents",
      "plugin:store|get chat_messages",
    ]);
    expect(app.messagesStore.getState().messages).toEqual({ p1: [cached] });
    expect(app.authStore.getState()).toMatchObject({ token: "tok", userId: "u1", username: "ann" });
    expect(app.settingsStore.getState().settings).toEqual(hostSettings);
    expect([...app.contactsStore.getState().contacts.keys()]).toEqual(["p1"]);
    expect(app.localAgentsStore.getState().projects[0]).toMatchObject({ agentName: "studio", agentInstructions: "", agentProvider: "claude", capability: "standard" });
    expect(app.trustStore.getState().trusted).toEqual({ p1: ["u2"] });
    expect(app.orgStore.getState().activeOrgId).toBe("o1");
  });

  it("clears a storage of schema version 1, sign-in included, and goes to sign-in", async () => {
    const { host } = world();
    host.store.set("schema_version", 1);
    host.store.set("auth", { token: "tok", userId: "u1", username: "ann" });
    host.store.set("local_projects", []);
    const app = await asDesktop(host, loadApp);
    expect(await app.runStartup({ onCheckout: () => {} })).toEqual({ next: "login" });
    expect(Object.fromEntries(host.store)).toEqual({ schema_version: 2 });
  });

  it("writes schema version 2 when absent and clears nothing; no sign-in goes to sign-in", async () => {
    const { host, log } = world();
    host.store.set("chat_messages", {});
    const app = await asDesktop(host, loadApp);
    expect(await app.runStartup({ onCheckout: () => {} })).toEqual({ next: "login" });
    expect(Object.fromEntries(host.store)).toEqual({ chat_messages: {}, schema_version: 2 });
    expect(log).not.toContain("get_settings");
  });

  it("a stored token rejected with 403 ends start-up at sign-in with the sign-in deleted", async () => {
    const { host, svc, log } = world();
    host.store.set("auth", { token: "tx_agentkey", userId: "u1", username: "ann" });
    svc.reply("GET /api/auth/me", { status: 403, body: { error: { code: "INSUFFICIENT_SCOPE", message: "no" } } });
    const app = await asDesktop(host, loadApp);
    expect(await app.runStartup({ onCheckout: () => {} })).toEqual({ next: "login" });
    expect(host.store.has("auth")).toBe(false);
    expect(log).not.toContain("GET /api/projects");
  });

  it("an unreachable service still opens the window, with the projects notice", async () => {
    const { host, svc } = world();
    vi.spyOn(console, "error").mockImplementation(() => {});
    host.store.set("auth", { token: "tok", userId: "u1", username: "ann" });
    svc.reply("GET /api/auth/me", "no-reply");
    svc.reply("GET /api/projects", "no-reply");
    svc.reply("GET /api/orgs", "no-reply");
    const app = await asDesktop(host, loadApp);
    expect(await app.runStartup({ onCheckout: () => {} })).toEqual({ next: "app", projectsNotice: "Could not load projects from server. Check your connection." });
    expect(app.authStore.getState()).toMatchObject({ token: "tok", userId: "u1", username: "ann" });
    expect(console.error).toHaveBeenCalledWith("[App] loadFromServer failed:", expect.any(Error));
  });

  it("takes the stored api_base_url when the host and the stored settings have none, and saves it", async () => {
    const { host, svc } = world();
    const saved: unknown[] = [];
    host.commands.set("get_settings", () => ({ ...hostSettings, apiBaseUrl: "", anthropicApiKey: "from-host" }));
    host.commands.set("save_settings", (a) => void saved.push(a.settings));
    host.store.set("auth", { token: "tok", userId: "u1", username: "ann" });
    host.store.set("api_base_url", "https://stored.test");
    svc.reply("GET /api/auth/me", (req) => {
      expect(req.url).toBe("https://stored.test/api/auth/me");
      return { status: 200, body: { userId: "u1", username: "ann" } };
    });
    const app = await asDesktop(host, loadApp);
    await app.runStartup({ onCheckout: () => {} });
    expect(saved).toEqual([{ ...hostSettings, apiBaseUrl: "https://stored.test", anthropicApiKey: "from-host" }]);
    expect(app.settingsStore.getState().settings.apiBaseUrl).toBe("https://stored.test");
  });

  it("a pending plan equal to the organization's plan stays in the app with the billing notice", async () => {
    const { host, log } = world();
    host.store.set("auth", { token: "tok", userId: "u1", username: "ann" });
    sessionStorage.setItem("pendingCheckoutPlan", "free");
    const app = await asDesktop(host, loadApp);
    const fragments: string[] = [];
    const result = await app.runStartup({ onCheckout: () => log.push("checkout"), navigation: { setFragment: (f) => fragments.push(f), leaveFor: () => {} } });
    expect(result).toEqual({ next: "app", projectsNotice: null });
    expect(log).toContain("checkout");
    expect(fragments).toEqual(["settings/billing"]);
    expect(JSON.parse(sessionStorage.getItem("billingBanner") ?? "null")).toEqual({ kind: "already-on-plan", plan: "free" });
    expect(sessionStorage.getItem("pendingCheckoutPlan")).toBeNull();
  });

  it("a pending paid plan on a free organization leaves for the checkout page", async () => {
    const { host, svc } = world();
    host.store.set("auth", { token: "tok", userId: "u1", username: "ann" });
    sessionStorage.setItem("pendingCheckoutPlan", "team");
    svc.reply("POST /api/billing/checkout", { status: 200, body: { url: "https://checkout.test/s/1" } });
    const app = await asDesktop(host, loadApp);
    const left: string[] = [];
    const result = await app.runStartup({ onCheckout: () => {}, navigation: { setFragment: () => {}, leaveFor: (u) => left.push(u) } });
    expect(result).toEqual({ next: "leaving" });
    expect(left).toEqual(["https://checkout.test/s/1"]);
    expect(svc.requests.at(-1)?.body).toEqual({ orgId: "o1", plan: "team", quantity: 1 });
  });
});

describe("local agents of several accounts on one machine", () => {
  const stored = (agentName: string, accountId?: string) => ({
    projectId: "p1",
    name: "Alpha",
    projectDir: "/w",
    ablyChannelName: "tovanix:project:p1",
    agentName,
    agentId: `id-${agentName}`,
    ...(accountId ? { accountId } : {}),
  });
  const names = (app: Awaited<ReturnType<typeof loadApp>>) => app.localAgentsStore.getState().projects.map((a) => a.agentName);

  it("another account's agents are neither loaded nor synced, and stay stored", async () => {
    const { host, svc } = world();
    svc.reply("GET /api/me/agents", { status: 200, body: { data: [] } });
    host.store.set("auth", { token: "tok", userId: "u1", username: "ann" });
    host.store.set("local_projects", [stored("Anns", "u1"), stored("Bobs", "u2")]);
    const app = await asDesktop(host, loadApp);
    await app.runStartup({ onCheckout: () => {} });
    expect(names(app)).toEqual(["Anns"]);
    await vi.waitFor(() => expect(svc.requests.filter((r) => r.method === "POST").map((r) => (r.body as { name: string }).name)).toEqual(["Anns"]));
    expect(host.store.get("local_projects")).toEqual([stored("Anns", "u1"), stored("Bobs", "u2")]);
  });

  it("agents stored before they were kept per account belong to the account signed in at the first start", async () => {
    const { host } = world();
    host.store.set("auth", { token: "tok", userId: "u1", username: "ann" });
    host.store.set("local_projects", [stored("Old"), stored("Bobs", "u2")]);
    const app = await asDesktop(host, loadApp);
    await app.runStartup({ onCheckout: () => {} });
    expect(names(app)).toEqual(["Old"]);
    expect(host.store.get("local_projects")).toEqual([stored("Old", "u1"), stored("Bobs", "u2")]);
  });

  it("the owner's agents are back when they sign in again", async () => {
    const { host } = world();
    host.store.set("local_projects", [stored("Anns", "u1"), stored("Bobs", "u2")]);
    const app = await asDesktop(host, loadApp);
    app.settingsStore.getState().setSettings(hostSettings);
    app.authStore.getState().setAuth("tok", "u2", "bob");
    await app.runAfterSignIn({ onCheckout: () => {} });
    expect(names(app)).toEqual(["Bobs"]);
  });
});

describe("after a sign-in", () => {
  it("writes the session and settings, loads the projects and local state, and opens the app", async () => {
    const { host, log } = world();
    host.store.set("local_projects", [{ projectId: "p1", agentName: "Helper", agentProvider: "codex" }]);
    const app = await asDesktop(host, loadApp);
    app.settingsStore.getState().setSettings(hostSettings);
    app.authStore.getState().setAuth("tok", "u1", "ann");
    expect(await app.runAfterSignIn({ onCheckout: () => {} })).toEqual({ next: "app", projectsNotice: null });
    expect(log).toEqual([
      "plugin:store|set schema_version",
      "plugin:store|set auth",
      "plugin:store|set api_base_url",
      "save_settings",
      "plugin:store|get app_settings",
      "plugin:store|set app_settings",
      "GET /api/projects",
      "plugin:store|get local_projects",
      "plugin:store|set local_projects",
      "plugin:store|get project_trust",
      "plugin:store|get chat_messages",
      "GET /api/me/agents",
    ]);
    expect(host.store.get("api_base_url")).toBe(base);
    expect(app.localAgentsStore.getState().projects).toEqual([expect.objectContaining({ agentName: "Helper", agentProvider: "codex" })]);
  });

  it("does nothing without a complete identity", async () => {
    const { host, log } = world();
    const app = await asDesktop(host, loadApp);
    app.authStore.setState({ token: "tok", userId: null, username: null });
    expect(await app.runAfterSignIn({ onCheckout: () => {} })).toBeNull();
    expect(log).toEqual([]);
  });
});
