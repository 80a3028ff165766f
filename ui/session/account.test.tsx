import { beforeEach, describe, expect, it, vi } from "vitest";
import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { fakeService } from "../test/fakeService.ts";
import { settingsStore } from "../platform/settingsStore.ts";
import { defaultSettings } from "../platform/appSettings.ts";
import { storage } from "../platform/storage.ts";
import { authStore } from "./authStore.ts";
import { exportAccountData, loadAccount, signOutEverywhere } from "./accountApi.ts";
import { exportFileName } from "./exportFileName.ts";
import { replaceToken, signOutLocally } from "./signOut.ts";
import { TermsGate } from "./TermsGate.tsx";

beforeEach(() => {
  settingsStore.getState().setSettings({ ...defaultSettings(), apiBaseUrl: "https://api.test" });
  authStore.getState().setAuth("tok", "u1", "ann");
});

describe("account operations", () => {
  it.each([
    { username: "ann.lee smith", want: "tovanix-export-ann_lee_smith-2026-03-04.json" },
    { username: "zoë/../x", want: "tovanix-export-zo_____x-2026-03-04.json" },
    { username: null, want: "tovanix-export-account-2026-03-04.json" },
  ])("names the export of $username $want", ({ username, want }) => {
    expect(exportFileName(username, new Date("2026-03-04T23:30:00Z"))).toBe(want);
  });

  it("fails with Not signed in. without sending anything when signed out", async () => {
    const svc = fakeService();
    authStore.getState().clearAuth();
    await expect(loadAccount()).rejects.toThrow("Not signed in.");
    expect(svc.requests).toEqual([]);
  });

  it("exports to a download, and tells the daily limit apart", async () => {
    const svc = fakeService();
    svc.reply("GET /api/me/export", { status: 200, text: '{"account":{}}' });
    const saved: string[] = [];
    await exportAccountData({ save: (_blob, name) => void saved.push(name) }, new Date("2026-01-02T10:00:00Z"));
    expect(saved).toEqual(["tovanix-export-ann-2026-01-02.json"]);
    svc.reply("GET /api/me/export", { status: 429, body: { error: { code: "RATE_LIMITED", message: "Export limit reached for today" } } });
    await expect(exportAccountData({ save: () => {} })).rejects.toThrow("You have exported your data several times today. Please try again tomorrow.");
  });

  it.each([
    { status: 200, signsOut: true },
    { status: 401, signsOut: true },
    { status: 500, signsOut: false },
  ])("signing out everywhere answered $status signs out: $signsOut", async ({ status, signsOut }) => {
    const svc = fakeService();
    svc.reply("DELETE /api/auth/sessions", { status, body: status === 500 ? {} : { ok: true } });
    const reload = vi.fn();
    const done = signOutEverywhere({ reload });
    if (signsOut) {
      await done;
      expect(reload).toHaveBeenCalledTimes(1);
      expect(authStore.getState().token).toBeNull();
      expect(await storage.get("auth")).toBeNull();
    } else {
      await expect(done).rejects.toThrow("Could not sign out everywhere.");
      expect(reload).not.toHaveBeenCalled();
    }
  });

  it("signOutLocally reloads after at most a second when the storage write hangs", async () => {
    vi.useFakeTimers();
    try {
      vi.spyOn(storage, "set").mockReturnValue(new Promise(() => {}));
      const reload = vi.fn();
      const done = signOutLocally({ reload });
      await vi.advanceTimersByTimeAsync(999);
      expect(reload).not.toHaveBeenCalled();
      await vi.advanceTimersByTimeAsync(1);
      await done;
      expect(reload).toHaveBeenCalledTimes(1);
    } finally {
      vi.useRealTimers();
    }
  });

  it("replaceToken keeps the identity and stores the new token", async () => {
    await replaceToken("tok2");
    expect(authStore.getState()).toMatchObject({ token: "tok2", userId: "u1", username: "ann" });
    expect(await storage.get("auth")).toEqual({ token: "tok2", userId: "u1", username: "ann" });
  });
});

describe("TermsGate", () => {
  it("covers the window until the current terms are accepted", async () => {
    const svc = fakeService();
    svc.reply("GET /api/auth/me", { status: 200, body: { userId: "u1", username: "ann", terms: { accepted: false } } });
    svc.reply("POST /api/me/accept-terms", { status: 200, body: { ok: true } });
    render(<TermsGate />);
    const gate = await screen.findByRole("dialog", { name: "Before you continue" });
    // It takes the focus, and Escape does not get past it.
    await vi.waitFor(() => expect(gate.contains(document.activeElement)).toBe(true));
    await userEvent.keyboard("{Escape}");
    expect(screen.getByRole("dialog", { name: "Before you continue" })).toBeInTheDocument();
    expect(screen.getByText("We've updated our Terms and Privacy Policy. Please confirm your age and accept them to keep using Tovanix.")).toBeInTheDocument();
    const agree = screen.getByRole("button", { name: "Agree and continue" });
    expect(agree).toBeDisabled();
    await userEvent.click(screen.getByRole("checkbox"));
    await userEvent.click(agree);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(svc.requests.at(-1)?.body).toEqual({ acceptTerms: true, termsVersion: "2026-10-29" });
  });

  it.each([
    { name: "accepted terms", reply: { status: 200, body: { userId: "u1", username: "ann", terms: { accepted: true } } } },
    { name: "a failed account load", reply: { status: 500, body: {} } },
  ])("stays closed for $name", async ({ reply }) => {
    const svc = fakeService();
    svc.reply("GET /api/auth/me", reply);
    render(<TermsGate />);
    await vi.waitFor(() => expect(svc.requests.length).toBe(1));
    await new Promise((r) => setTimeout(r, 10));
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
