import { describe, expect, it, vi } from "vitest";
import { asDesktop, fakeHost } from "../test/fakeHost.ts";
import { DEFAULT_API_URL } from "./buildConfig.ts";

const loadBridge = () =>
  Promise.all([
    import("./hostIpc.ts"),
    import("./storage.ts"),
    import("./appSettings.ts"),
    import("./agentKeys.ts"),
    import("./agentRun.ts"),
    import("./hostEvents.ts"),
    import("./openExternal.ts"),
    import("./checkForUpdate.ts"),
  ]).then(([ipc, storage, settings, keys, run, events, opener, update]) => ({ ...ipc, ...storage, ...settings, ...keys, ...run, ...events, ...opener, ...update }));

const hostSettings = { anthropicApiKey: null, openaiApiKey: null, googleApiKey: null, machineName: "mac", apiBaseUrl: "https://api.example" };

describe("the bridge in a browser", () => {
  it("is not the desktop, and keeps JSON under the tovanix: prefix", async () => {
    const b = await loadBridge();
    expect(b.isDesktop).toBe(false);
    await b.storage.set("auth", { token: "t", userId: "u", username: "n" });
    expect(localStorage.getItem("tovanix:auth")).toBe('{"token":"t","userId":"u","username":"n"}');
    expect(await b.storage.get("auth")).toEqual({ token: "t", userId: "u", username: "n" });
    await b.storage.delete("auth");
    expect(await b.storage.get("auth")).toBeNull();
  });

  it("has no agent runs to stop", async () => {
    const b = await loadBridge();
    expect(await b.stopAgentRun("r1")).toBe(false);
  });

  it("reads an entry that is not JSON as null", async () => {
    const b = await loadBridge();
    localStorage.setItem("tovanix:auth", "{not json");
    expect(await b.storage.get("auth")).toBeNull();
  });

  it("clears only its own entries", async () => {
    const b = await loadBridge();
    localStorage.setItem("tovanix:a", "1");
    localStorage.setItem("tovanix:b", "2");
    localStorage.setItem("other", "3");
    await b.storage.clear();
    expect(Object.keys(localStorage)).toEqual(["other"]);
  });

  it("loads the stored settings with the default service URL whatever was stored", async () => {
    const b = await loadBridge();
    localStorage.setItem("tovanix:app_settings", JSON.stringify({ machineName: "box", apiBaseUrl: "https://elsewhere", anthropicApiKey: "k" }));
    expect(await b.loadSettings()).toEqual({ anthropicApiKey: "k", openaiApiKey: null, googleApiKey: null, machineName: "box", apiBaseUrl: DEFAULT_API_URL });
    await b.saveSettings({ ...hostSettings, anthropicApiKey: "x" });
    expect(JSON.parse(localStorage.getItem("tovanix:app_settings") ?? "")).toEqual({ ...hostSettings, anthropicApiKey: "x" });
  });

  it("has no agent runs, keys or host events", async () => {
    const b = await loadBridge();
    await expect(b.runAgentStream({ prompt: "p", projectDir: "/d", responseId: "r", systemPrompt: "", conversationContext: "" })).rejects.toThrow(
      "Agent streaming is only available on desktop agent machines.",
    );
    localStorage.setItem("tovanix:agent_key:a1", '"tx_fallback"');
    const get = vi.spyOn(Storage.prototype, "getItem");
    expect(await b.getAgentKey("a1")).toBeNull();
    expect(get).not.toHaveBeenCalled();
    await b.setAgentKey("a1", "tx_new");
    expect(localStorage.getItem("tovanix:agent_key:a1")).toBe('"tx_fallback"');
    const unlisten = await b.listenHostEvent("agent-chunk", () => {});
    unlisten();
    unlisten();
  });

  it("opens links in a new tab without opener or referrer, and never checks for updates", async () => {
    const b = await loadBridge();
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    await b.openExternal("https://example.com/x");
    expect(open).toHaveBeenCalledWith("https://example.com/x", "_blank", "noopener,noreferrer");
    const confirm = vi.fn(() => true);
    await b.checkForUpdate(confirm);
    expect(confirm).not.toHaveBeenCalled();
  });
});

describe("the bridge on the desktop", () => {
  it("uses the shell's store file and the host's settings", async () => {
    const host = fakeHost();
    host.commands.set("get_settings", () => hostSettings);
    const b = await asDesktop(host, loadBridge);
    expect(b.isDesktop).toBe(true);
    await b.storage.set("auth", { token: "t" });
    expect(host.store.get("auth")).toEqual({ token: "t" });
    expect(localStorage.length).toBe(0);
    expect(await b.storage.get("missing")).toBeNull();
    expect(await b.loadSettings()).toEqual(hostSettings);
  });

  it("saves provider keys only through the host, keeping the key fields the host left in the file", async () => {
    const host = fakeHost();
    const saved: unknown[] = [];
    host.commands.set("save_settings", (a) => {
      saved.push(a.settings);
      // The host moved the Anthropic key to the credential store and left a
      // stale OpenAI field in the file.
      host.store.set("app_settings", { ...hostSettings, anthropicApiKey: null, openaiApiKey: "old" });
    });
    const b = await asDesktop(host, loadBridge);
    const next = { ...hostSettings, anthropicApiKey: "sk-new", googleApiKey: "g-new", machineName: "renamed" };
    await b.saveSettings(next);
    expect(saved).toEqual([next]);
    expect(host.store.get("app_settings")).toEqual({ ...next, anthropicApiKey: null, openaiApiKey: "old", googleApiKey: null });
  });

  it("does not touch the store when save_settings fails", async () => {
    const host = fakeHost();
    host.commands.set("save_settings", () => {
      throw "disk full";
    });
    const b = await asDesktop(host, loadBridge);
    await expect(b.saveSettings(hostSettings)).rejects.toBe("disk full");
    expect(host.calls).toEqual(["save_settings"]);
  });

  it("reads agent keys from the credential store first and falls back to the store entry", async () => {
    const host = fakeHost();
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    host.store.set("agent_key:a1", "tx_fallback");
    const b = await asDesktop(host, loadBridge);

    host.commands.set("get_agent_key", () => "tx_keychain");
    expect(await b.getAgentKey("a1")).toBe("tx_keychain");

    host.commands.set("get_agent_key", () => null);
    expect(await b.getAgentKey("a1")).toBe("tx_fallback");

    host.commands.set("get_agent_key", () => {
      throw "Secret Service unavailable";
    });
    expect(await b.getAgentKey("a1")).toBe("tx_fallback");
    expect(warn).toHaveBeenCalledWith("[platform] credential store unavailable; reading agent keys from the app store:", "Secret Service unavailable");
  });

  it("keeps an agent key in one place: the fallback while the credential store fails, removed once it works", async () => {
    const host = fakeHost();
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const keychain = new Map<string, string>();
    let keychainUp = false;
    host.commands.set("set_agent_key", (a) => {
      if (!keychainUp) throw "locked";
      keychain.set(String(a.agentId), String(a.key));
    });
    host.commands.set("get_agent_key", (a) => keychain.get(String(a.agentId)) ?? null);
    const b = await asDesktop(host, loadBridge);

    await b.setAgentKey("a1", "tx_one");
    expect(host.store.get("agent_key:a1")).toBe("tx_one");
    expect(warn).toHaveBeenCalledWith("[platform] credential store unavailable; keeping agent keys in the app store:", "locked");

    await b.setAgentKey("a1", null);
    expect(host.store.has("agent_key:a1")).toBe(false);

    await b.setAgentKey("a1", "tx_two");
    expect(warn).toHaveBeenCalledTimes(1);
    keychainUp = true;
    await b.setAgentKey("a1", "tx_three");
    expect(host.store.has("agent_key:a1")).toBe(false);
    expect(await b.getAgentKey("a1")).toBe("tx_three");
  });

  it("runs agents through run_agent_stream and hands event payloads to the handler", async () => {
    const host = fakeHost();
    const runs: unknown[] = [];
    host.commands.set("run_agent_stream", (a) => void runs.push(a));
    const b = await asDesktop(host, loadBridge);
    const chunks: unknown[] = [];
    const unlisten = await b.listenHostEvent("agent-chunk", (p) => chunks.push(p));
    const request = { prompt: "hi", projectDir: "/w", responseId: "r1", systemPrompt: "", conversationContext: "", agentProvider: "codex" };
    await b.runAgentStream(request);
    expect(runs).toEqual([request]);
    const payload = { responseId: "r1", chunk: "hello", done: false, error: null };
    host.emit("agent-chunk", payload);
    unlisten();
    host.emit("agent-chunk", { ...payload, chunk: "late" });
    expect(chunks).toEqual([payload]);
    expect(host.listeners("agent-chunk")).toBe(0);
  });

  it("stops a run through stop_agent_run and reports whether one was stopped", async () => {
    const host = fakeHost();
    const running = new Set(["r1"]);
    host.commands.set("stop_agent_run", (a) => running.delete(String(a.responseId)));
    const b = await asDesktop(host, loadBridge);
    expect(await b.stopAgentRun("r1")).toBe(true);
    expect(await b.stopAgentRun("r1")).toBe(false);
    expect(host.calls).toEqual(["stop_agent_run", "stop_agent_run"]);
  });

  it("opens links with the shell", async () => {
    const host = fakeHost();
    const opened: unknown[] = [];
    host.commands.set("plugin:opener|open", (a) => void opened.push(a.url));
    const b = await asDesktop(host, loadBridge);
    await b.openExternal("https://example.com/terms");
    expect(opened).toEqual(["https://example.com/terms"]);
  });

  it.each([
    { name: "installs and restarts on yes", update: { version: "1.4.0" }, answer: true, calls: ["plugin:updater|check", "plugin:updater|download_and_install", "plugin:process|relaunch"] },
    { name: "does nothing more on no", update: { version: "1.4.0" }, answer: false, calls: ["plugin:updater|check"] },
    { name: "asks nothing without an update", update: null, answer: true, calls: ["plugin:updater|check"] },
  ])("checkForUpdate $name", async ({ update, answer, calls }) => {
    const host = fakeHost();
    host.commands.set("plugin:updater|check", () => update);
    host.commands.set("plugin:updater|download_and_install", () => null);
    host.commands.set("plugin:process|relaunch", () => null);
    const b = await asDesktop(host, loadBridge);
    const confirm = vi.fn(() => answer);
    await b.checkForUpdate(confirm);
    expect(host.calls).toEqual(calls);
    if (update) expect(confirm).toHaveBeenCalledWith("Tovanix 1.4.0 is available. Download and install?");
  });

  it("checkForUpdate swallows a failing download", async () => {
    const host = fakeHost();
    host.commands.set("plugin:updater|check", () => ({ version: "2.0.0" }));
    host.commands.set("plugin:updater|download_and_install", () => {
      throw "signature mismatch";
    });
    const b = await asDesktop(host, loadBridge);
    await expect(b.checkForUpdate(() => true)).resolves.toBeUndefined();
    expect(host.calls).not.toContain("plugin:process|relaunch");
  });
});
