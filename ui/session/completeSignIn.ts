// What every way in does once the service has answered with a session.
import { saveSettings } from "../platform/appSettings.ts";
import { settingsStore } from "../platform/settingsStore.ts";
import { authStore } from "./authStore.ts";
import { writeStoredAuth } from "./storedAuth.ts";
import { tabStorage } from "../platform/tabStorage.ts";
import type { SessionReply } from "./signInApi.ts";

export async function completeSignIn(session: SessionReply, baseUrl: string, planId: string | null, after: () => void | Promise<void>): Promise<void> {
  authStore.getState().setAuth(session.token, session.userId, session.username);
  await writeStoredAuth(session);
  const settings = { ...settingsStore.getState().settings, apiBaseUrl: baseUrl };
  settingsStore.getState().setSettings(settings);
  await saveSettings(settings);
  if (planId) tabStorage.set("pendingCheckoutPlan", planId);
  await after();
}
