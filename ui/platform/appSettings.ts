// The host's settings record as the user interface holds it, and its loading
// and saving through the bridge.
import { DEFAULT_API_URL } from "./buildConfig.ts";
import { hostIpc, isDesktop } from "./hostIpc.ts";
import { isRecord, storage } from "./storage.ts";

export interface AppSettings {
  anthropicApiKey: string | null;
  openaiApiKey: string | null;
  googleApiKey: string | null;
  machineName: string;
  apiBaseUrl: string;
}

export const kAppSettingsKey = "app_settings";

export function defaultSettings(): AppSettings {
  return { anthropicApiKey: null, openaiApiKey: null, googleApiKey: null, machineName: "", apiBaseUrl: DEFAULT_API_URL };
}

const kProviderKeyFields = ["anthropicApiKey", "openaiApiKey", "googleApiKey"] as const;

// The stored record over the defaults, field by field; wrong types are ignored.
export function overlaySettings(base: AppSettings, stored: unknown): AppSettings {
  const out = { ...base };
  if (!isRecord(stored)) return out;
  for (const field of kProviderKeyFields) {
    const v = stored[field];
    if (typeof v === "string" || v === null) out[field] = v;
  }
  if (typeof stored.machineName === "string") out.machineName = stored.machineName;
  if (typeof stored.apiBaseUrl === "string") out.apiBaseUrl = stored.apiBaseUrl;
  return out;
}

export async function loadSettings(): Promise<AppSettings> {
  if (isDesktop) return hostIpc().invoke<AppSettings>("get_settings");
  const stored = await storage.get(kAppSettingsKey);
  // In a browser the service base URL is not configurable.
  return { ...overlaySettings(defaultSettings(), stored), apiBaseUrl: DEFAULT_API_URL };
}

function keyOrNull(entry: unknown, field: (typeof kProviderKeyFields)[number]): string | null {
  if (!isRecord(entry)) return null;
  const v = entry[field];
  return typeof v === "string" ? v : null;
}

export async function saveSettings(settings: AppSettings): Promise<void> {
  if (!isDesktop) {
    await storage.set(kAppSettingsKey, { ...settings });
    return;
  }
  await hostIpc().invoke<void>("save_settings", { settings });
  // The provider keys reach only the host, which decides where they live;
  // the store file keeps whatever key fields the host left in it.
  const entry = await storage.get(kAppSettingsKey);
  await storage.set(kAppSettingsKey, {
    ...settings,
    anthropicApiKey: keyOrNull(entry, "anthropicApiKey"),
    openaiApiKey: keyOrNull(entry, "openaiApiKey"),
    googleApiKey: keyOrNull(entry, "googleApiKey"),
  });
}
