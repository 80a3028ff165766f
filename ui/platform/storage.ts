// One persistent key-value storage for every Part: the shell's store file on
// the desktop, local storage entries named "tovanix:{key}" in a browser. The
// chats' older history has a store file of its own on the desktop.
import { isDesktop } from "./hostIpc.ts";
import { kChatHistoryFile, kStoreFile, storePluginFor, type JsonValue } from "./pluginCommands.ts";

export type { JsonValue };

const kBrowserPrefix = "tovanix:";

export interface Storage {
  get(key: string): Promise<JsonValue | null>;
  set(key: string, value: JsonValue): Promise<void>;
  delete(key: string): Promise<void>;
  clear(): Promise<void>;
}

function desktopStorage(file: string): Storage {
  const plugin = storePluginFor(file);
  return {
    get: async (key) => (await plugin.get(key)) ?? null,
    set: (key, value) => plugin.set(key, value),
    delete: (key) => plugin.delete(key),
    clear: () => plugin.clear(),
  };
}

const browserStorage: Storage = {
  get: async (key) => {
    const text = window.localStorage.getItem(kBrowserPrefix + key);
    if (text === null) return null;
    try {
      return JSON.parse(text) as JsonValue;
    } catch {
      return null;
    }
  },
  set: async (key, value) => {
    window.localStorage.setItem(kBrowserPrefix + key, JSON.stringify(value));
  },
  delete: async (key) => {
    window.localStorage.removeItem(kBrowserPrefix + key);
  },
  clear: async () => {
    const ours: string[] = [];
    for (let i = 0; i < window.localStorage.length; i++) {
      const name = window.localStorage.key(i);
      if (name !== null && name.startsWith(kBrowserPrefix)) ours.push(name);
    }
    for (const name of ours) window.localStorage.removeItem(name);
  },
};

export const storage: Storage = isDesktop ? desktopStorage(kStoreFile) : browserStorage;
export const chatHistoryStorage: Storage = isDesktop ? desktopStorage(kChatHistoryFile) : browserStorage;

export function isRecord(v: unknown): v is Record<string, JsonValue> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}
