// The client root's two sequences: start-up, which restores the stored state
// in a fixed order, and the sequence that follows a fresh sign-in.
import { isRecord, storage } from "../platform/storage.ts";
import { kAppSettingsKey, loadSettings, overlaySettings, saveSettings, type AppSettings } from "../platform/appSettings.ts";
import { DEFAULT_API_URL } from "../platform/buildConfig.ts";
import { settingsStore } from "../platform/settingsStore.ts";
import { tabStorage } from "../platform/tabStorage.ts";
import { authStore } from "../session/authStore.ts";
import { readStoredAuth, writeStoredAuth } from "../session/storedAuth.ts";
import { restoreSession } from "../session/sessionRestore.ts";
import { contactsStore } from "../chat/contactsStore.ts";
import { orgStore } from "../session/orgStore.ts";
import { localAgentsStore } from "../agents/localAgentsStore.ts";
import { readLocalAgents } from "../agents/storedLocalAgents.ts";
import { readProjectTrust, trustStore } from "../agents/trustStore.ts";
import { syncAgents } from "../agents/agentSync.ts";
import { isDesktop } from "../platform/hostIpc.ts";
import { readChatCache } from "../chat/chatCache.ts";
import { messagesStore } from "../chat/messagesStore.ts";
import { checkStorageVersion, kApiBaseUrlKey, kSchemaVersion, kSchemaVersionKey } from "./storedState.ts";
import { resumeCheckout, type CheckoutNavigation, pageNavigation } from "./resumeCheckout.ts";

export const kProjectsLoadNotice = "Could not load projects from server. Check your connection.";

export type StartupResult = { next: "login" } | { next: "app"; projectsNotice: string | null } | { next: "leaving" };

export interface StartupHooks {
  // The root shows "checkout" while a pending plan is resumed.
  onCheckout(): void;
  navigation?: CheckoutNavigation;
}

// The settings for this session: the host's, or the stored record, with a
// base URL that is never empty.
async function settleSettings(): Promise<AppSettings> {
  const loaded = await loadSettings();
  if (loaded.apiBaseUrl) {
    settingsStore.getState().setSettings(loaded);
    return loaded;
  }
  const stored = await storage.get(kAppSettingsKey);
  let settings: AppSettings;
  if (isRecord(stored) && typeof stored.apiBaseUrl === "string" && stored.apiBaseUrl) {
    settings = {
      ...overlaySettings(loaded, stored),
      anthropicApiKey: loaded.anthropicApiKey,
      openaiApiKey: loaded.openaiApiKey,
      googleApiKey: loaded.googleApiKey,
    };
  } else {
    const storedBase = await storage.get(kApiBaseUrlKey);
    settings = { ...loaded, apiBaseUrl: typeof storedBase === "string" && storedBase ? storedBase : DEFAULT_API_URL };
  }
  settingsStore.getState().setSettings(settings);
  await saveSettings(settings);
  return settings;
}

// Brings the local agents in step with the service, in the background.
function startAgentSync(): void {
  if (!isDesktop) return;
  syncAgents().catch((e: unknown) => console.error("[App] syncAgents failed:", e));
}

async function restoreChatCache(): Promise<void> {
  messagesStore.getState().loadMessages(await readChatCache());
}

// Only the signed-in account's local agents: another account's, registered on
// this machine, neither answer nor sync while it is signed out.
async function restoreLocalState(): Promise<void> {
  const { userId } = authStore.getState();
  const agents = userId ? await readLocalAgents(settingsStore.getState().settings.machineName, userId) : null;
  localAgentsStore.getState().setProjects(agents ?? []);
  trustStore.getState().loadTrusted(await readProjectTrust());
}

// A pending plan: "leaving" when the page goes to the payment provider.
async function pendingCheckout(baseUrl: string, hooks: StartupHooks): Promise<"leaving" | null> {
  const plan = tabStorage.get("pendingCheckoutPlan");
  if (!plan || !baseUrl) return null;
  tabStorage.remove("pendingCheckoutPlan");
  hooks.onCheckout();
  const { token, username } = authStore.getState();
  try {
    const outcome = await resumeCheckout(plan, baseUrl, token ?? "", username || "user", hooks.navigation ?? pageNavigation);
    return outcome === "redirected-to-stripe" ? "leaving" : null;
  } catch (e) {
    console.error("[App] resumeCheckout failed:", e);
    return null;
  }
}

export async function runStartup(hooks: StartupHooks): Promise<StartupResult> {
  try {
    await checkStorageVersion();
    const stored = await readStoredAuth();
    if (!stored) return { next: "login" };
    const { apiBaseUrl: baseUrl } = await settleSettings();
    if ((await restoreSession(stored, baseUrl)) === "rejected") return { next: "login" };
    const token = authStore.getState().token ?? stored.token;

    let projectsNotice: string | null = null;
    try {
      await contactsStore.getState().loadFromServer(baseUrl, token);
    } catch (e) {
      console.error("[App] loadFromServer failed:", e);
      projectsNotice = kProjectsLoadNotice;
    }
    try {
      await orgStore.getState().loadOrgs(baseUrl, token);
    } catch (e) {
      console.error("[App] loadOrgs failed:", e);
    }
    await restoreLocalState();
    startAgentSync();
    await restoreChatCache();
    if ((await pendingCheckout(baseUrl, hooks)) === "leaving") return { next: "leaving" };
    return { next: "app", projectsNotice };
  } catch (e) {
    console.error("Boot error:", e);
    return { next: "login" };
  }
}

// After a fresh sign-in; null leaves the root where it is.
export async function runAfterSignIn(hooks: StartupHooks): Promise<StartupResult | null> {
  const { token, userId, username } = authStore.getState();
  if (!token || !userId || !username) return null;
  try {
    const settings = settingsStore.getState().settings;
    await storage.set(kSchemaVersionKey, kSchemaVersion);
    await writeStoredAuth({ token, userId, username });
    await storage.set(kApiBaseUrlKey, settings.apiBaseUrl);
    await saveSettings(settings);
    if (settings.apiBaseUrl) await contactsStore.getState().loadFromServer(settings.apiBaseUrl, token).catch(() => {});
    await restoreLocalState();
    await restoreChatCache();
    startAgentSync();
    if ((await pendingCheckout(settingsStore.getState().settings.apiBaseUrl, hooks)) === "leaving") return { next: "leaving" };
    return { next: "app", projectsNotice: null };
  } catch (e) {
    console.error("Post-login error:", e);
    return null;
  }
}
