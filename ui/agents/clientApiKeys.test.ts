import { beforeEach, describe, expect, it } from "vitest";
import { fakeService } from "../test/fakeService.ts";
import { settingsStore } from "../platform/settingsStore.ts";
import { defaultSettings } from "../platform/appSettings.ts";
import { authStore } from "../session/authStore.ts";
import { fetchClientApiKeys } from "./clientApiKeys.ts";

const route = "GET /api/projects/p1/credentials";
const suffix = " The agent didn't run, so nothing was billed to your own keys.";

beforeEach(() => {
  settingsStore.getState().setSettings({ ...defaultSettings(), apiBaseUrl: "http://127.0.0.1:9" });
  authStore.getState().setAuth("tok", "u1", "ann");
});

describe("fetchClientApiKeys", () => {
  it("asks with the session token and returns only the keys that are set", async () => {
    const svc = fakeService();
    svc.reply(route, { status: 200, body: { data: { credentials: { anthropic: "sk-a", openai: "", google: null, custom: "c", other: "x" } } } });
    expect(await fetchClientApiKeys("p1")).toEqual({ anthropic: "sk-a", custom: "c" });
    expect(svc.requests[0]!.headers.Authorization).toBe("Bearer tok");
  });

  it.each([
    { name: "no credentials set", body: { data: { credentials: { anthropic: "", openai: null } } } },
    { name: "no credentials object", body: { data: {} } },
    { name: "an empty body", body: undefined },
  ])("success with $name: no client keys", async ({ body }) => {
    fakeService().reply(route, { status: 200, body });
    expect(await fetchClientApiKeys("p1")).toBeUndefined();
  });

  it("402: the plan has no client keys, so none", async () => {
    fakeService().reply(route, { status: 402, body: { error: "Upgrade required" } });
    expect(await fetchClientApiKeys("p1")).toBeUndefined();
  });

  it.each([
    {
      name: "403",
      reply: { status: 403, body: { error: "forbidden" } },
      message:
        "This account can't read the project's client API keys. Ask a project admin to make you an admin, or host the agent from an admin's account." +
        suffix,
    },
    { name: "500 with an error envelope", reply: { status: 500, body: { error: { code: "X", message: "Vault unavailable" } } }, message: "Vault unavailable" + suffix },
    { name: "404 with an error string", reply: { status: 404, body: { error: "Project not found" } }, message: "Project not found" + suffix },
    { name: "502 without a body", reply: { status: 502, text: "<html>bad gateway</html>" }, message: "The server answered 502 when checking the project's client API keys." + suffix },
    {
      name: "no reply",
      reply: "no-reply" as const,
      message: "Couldn't check this project's client API keys (network error), so the agent didn't run. Nothing was billed to your own keys.",
    },
  ])("$name fails with the text the turn shows", async ({ reply, message }) => {
    fakeService().reply(route, reply);
    await expect(fetchClientApiKeys("p1")).rejects.toThrow(new Error(message));
  });
});
