import { describe, expect, it } from "vitest";
import { fakeService } from "../test/fakeService.ts";
import { settingsStore } from "../platform/settingsStore.ts";
import { defaultSettings } from "../platform/appSettings.ts";
import { apiFetch, NotSignedInError, setSessionTokenSource } from "./request.ts";

describe("request conventions", () => {
  it("reads the base URL and token at call time and leaves absent fields out of the body", async () => {
    const svc = fakeService();
    svc.reply("POST /api/x", { status: 200, body: {} });
    settingsStore.getState().setSettings({ ...defaultSettings(), apiBaseUrl: "https://one.test" });
    let token: string | null = "t1";
    setSessionTokenSource(() => token);
    await apiFetch("/api/x", { method: "POST", body: { a: 1, b: undefined, c: null }, query: { q: "a b&c", skip: undefined } });
    settingsStore.getState().setSettings({ ...defaultSettings(), apiBaseUrl: "https://two.test" });
    token = "t2";
    await apiFetch("/api/x", { method: "POST", body: {} });
    expect(svc.requests.map((r) => [r.url, r.headers.Authorization])).toEqual([
      ["https://one.test/api/x?q=a%20b%26c", "Bearer t1"],
      ["https://two.test/api/x", "Bearer t2"],
    ]);
    expect(svc.requests[0]?.body).toEqual({ a: 1, c: null });
    expect(Object.keys(svc.requests[0]?.body as object)).toEqual(["a", "c"]);
  });

  it("does not send an authenticated call while no one is signed in", async () => {
    const svc = fakeService();
    setSessionTokenSource(() => null);
    await expect(apiFetch("/api/projects")).rejects.toBeInstanceOf(NotSignedInError);
    await expect(apiFetch("/api/projects")).rejects.toThrow("Not signed in.");
    expect(svc.requests).toEqual([]);
  });
});
