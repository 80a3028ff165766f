import { create } from "zustand";
import { defaultSettings, type AppSettings } from "./appSettings.ts";

export interface SettingsState {
  settings: AppSettings;
  setSettings(settings: AppSettings): void;
}

export const settingsStore = create<SettingsState>()((set) => ({
  settings: defaultSettings(),
  setSettings: (settings) => set({ settings }),
}));
