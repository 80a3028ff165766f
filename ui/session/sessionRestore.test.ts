import { beforeEach, describe, expect, it } from "vitest";
import { fakeService, type Reply } from "../test/fakeService.ts";
import { authStore } from "./authStore.ts";
import { staffStore } from "./staffStore.ts";
import { restoreSession } from "./sessionRestore.ts";
import { storage } from "../platform/storage.ts";

const stored = { token: "tok", userId: "u-stored", username: "stored-name" };

beforeEach(async () => {
  authStore.getState().clearAuth();
  staffStore.getState().setStaff(null, false);
  await storage.set("auth", stored);
});

describe("session restore", () => {
  it.each<{ name: string; reply: Reply; outcome: string; identity: [string | null, string | null, string | null]; authKept: boolean }>([
    { name: "401 discards the stored sign-in", reply: { status: 401, body: { error: { code: "UNAUTHORIZED", message: "Invalid" } } }, outcome: "rejected", identity: [null, null, null], authKept: false },
    { name: "403 discards the stored sign-in", reply: { status: 403, body: { error: { code: "INSUFFICIENT_SCOPE", message: "x" } } }, outcome: "rejected", identity: [null, null, null], authKept: false },
    { name: "500 keeps working from the stored identity", reply: { status: 500, text: "oops" }, outcome: "offline", identity: ["tok", "u-stored", "stored-name"], authKept: true },
    { name: "no reply keeps working from the stored identity", reply: "no-reply", outcome: "offline", identity: ["tok", "u-stored", "stored-name"], authKept: true },
    { name: "success takes the service's identity", reply: { status: 200, body: { userId: "u-live", username: "live-name", isStaff: "yes" } }, outcome: "restored", identity: ["tok", "u-live", "live-name"], authKept: true },
  ])("$name", async ({ reply, outcome, identity, authKept }) => {
    const svc = fakeService();
    svc.reply("GET /api/auth/me", reply);
    expect(await restoreSession(stored, "https://api.test")).toBe(outcome);
    const { token, userId, username } = authStore.getState();
    expect([token, userId, username]).toEqual(identity);
    expect((await storage.get("auth")) !== null).toBe(authKept);
    expect(svc.requests[0]?.headers.Authorization).toBe("Bearer tok");
    // isStaff counts only when exactly true.
    expect(staffStore.getState().isStaff).toBe(false);
  });

  it("records staff only for isStaff exactly true", async () => {
    const svc = fakeService();
    svc.reply("GET /api/auth/me", { status: 200, body: { userId: "u", username: "n", isStaff: true } });
    await restoreSession(stored, "https://api.test");
    expect(staffStore.getState()).toMatchObject({ loadedFor: "tok", isStaff: true });
  });
});
