// The signed-in state that the modules under test read from their stores,
// and a record of the requests they send.
import { vi } from "vitest";
import { authStore } from "../session/authStore.ts";
import { settingsStore } from "../platform/settingsStore.ts";
import { defaultSettings } from "../platform/appSettings.ts";
import { contactsStore } from "../chat/contactsStore.ts";
import { localAgentsStore } from "../agents/localAgentsStore.ts";
import type { Account } from "./devserver.ts";

export function signInAs(baseUrl: string, who: Account, machineName = "studio"): void {
  settingsStore.getState().setSettings({ ...defaultSettings(), apiBaseUrl: baseUrl, machineName });
  authStore.getState().setAuth(who.token, who.userId, who.username);
}

export function resetStores(): void {
  authStore.getState().clearAuth();
  settingsStore.getState().setSettings(defaultSettings());
  contactsStore.setState({ contacts: new Map() });
  localAgentsStore.getState().setProjects([]);
}

// Passes every request to the real fetch and records "METHOD /path".
export function recordRequests(): string[] {
  const sent: string[] = [];
  const realFetch = globalThis.fetch;
  vi.stubGlobal("fetch", (input: string | URL | Request, init?: RequestInit) => {
    const url = new URL(input instanceof Request ? input.url : input);
    sent.push(`${init?.method ?? "GET"} ${url.pathname}`);
    return realFetch(input, init);
  });
  return sent;
}
