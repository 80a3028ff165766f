// Whether the desktop app shows desktop notifications: on unless the user
// turned them off in General. Kept in the persistent storage.
import { create } from "zustand";
import { storage } from "./storage.ts";

export const kNotificationsKey = "desktop_notifications";

export interface NotificationSettingState {
  enabled: boolean;
  load(): Promise<void>;
  setEnabled(enabled: boolean): Promise<void>;
}

export const notificationSetting = create<NotificationSettingState>()((set) => ({
  enabled: true,
  load: async () => {
    const stored = await storage.get(kNotificationsKey).catch(() => null);
    set({ enabled: stored !== false });
  },
  setEnabled: async (enabled) => {
    set({ enabled });
    await storage.set(kNotificationsKey, enabled);
  },
}));
