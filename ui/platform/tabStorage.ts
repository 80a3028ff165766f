// The browser's per-tab session storage, for the values that do not pass
// through the persistent storage: `pendingCheckoutPlan`, `billingBanner` and
// the client portal's sessions.

export type TabStorageKey = "pendingCheckoutPlan" | "billingBanner" | `tovanix:portal:${string}`;

export const tabStorage = {
  get(key: TabStorageKey): string | null {
    try {
      return window.sessionStorage.getItem(key);
    } catch {
      return null;
    }
  },
  set(key: TabStorageKey, value: string): void {
    window.sessionStorage.setItem(key, value);
  },
  remove(key: TabStorageKey): void {
    window.sessionStorage.removeItem(key);
  },
};
