import { afterEach, describe, expect, it, vi } from "vitest";
import { fakeService } from "../test/fakeService.ts";
import { settingsStore } from "../platform/settingsStore.ts";
import { defaultSettings } from "../platform/appSettings.ts";
import { apiFetch, kRequestTimeLimitMs, NotSignedInError, RequestTimedOutError, setSessionTokenSource } from "./request.ts";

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

describe("a request that gets no reply", () => {
  afterEach(() => vi.useRealTimers());

  it.each([
    { name: "is given up at the default limit", limit: undefined, after: kRequestTimeLimitMs },
    { name: "is given up at the caller's limit", limit: 5000, after: 5000 },
  ])("$name, its fetch aborted", async ({ limit, after }) => {
    vi.useFakeTimers();
    settingsStore.getState().setSettings({ ...defaultSettings(), apiBaseUrl: "https://one.test" });
    const signals: AbortSignal[] = [];
    // A fetch that neither answers nor heeds its signal.
    vi.stubGlobal("fetch", (_url: string, init: RequestInit) => {
      signals.push(init.signal!);
      return new Promise<Response>(() => {});
    });
    const outcome = apiFetch("/api/x", { auth: "none", ...(limit ? { timeLimitMs: limit } : {}) }).catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(after - 1);
    expect(signals[0]!.aborted).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    const error = await outcome;
    expect(error).toBeInstanceOf(RequestTimedOutError);
    expect(error).toBeInstanceOf(TypeError);
    expect(signals[0]!.aborted).toBe(true);
  });

  it("ends the read of a body that stalls past the limit", async () => {
    vi.useFakeTimers();
    settingsStore.getState().setSettings({ ...defaultSettings(), apiBaseUrl: "https://one.test" });
    vi.stubGlobal("fetch", (_url: string, init: RequestInit) => {
      const body = new ReadableStream({
        start(controller) {
          controller.enqueue(new TextEncoder().encode("{"));
          init.signal!.addEventListener("abort", () => controller.error(init.signal!.reason));
        },
      });
      return Promise.resolve(new Response(body, { status: 200 }));
    });
    const res = await apiFetch("/api/x", { auth: "none", timeLimitMs: 1000 });
    const read = res.text().catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(1000);
    expect(await read).toBeInstanceOf(RequestTimedOutError);
  });
});
