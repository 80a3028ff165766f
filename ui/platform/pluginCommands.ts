// The shell's plugin commands, with the argument and result shapes the desktop
// shell implements (ui/README.md documents them). Plugins are not part of the
// host's command table; their names carry the "plugin:" prefix.
import { hostIpc } from "./hostIpc.ts";

// The store file shared with the host's settings commands.
export const kStoreFile = "tovanix.json";
// The chats' older history: megabytes written now and then, kept apart so that
// the frequent saves of the main file stay small. The host keeps it on disk,
// not in memory, between reads.
export const kChatHistoryFile = "chat_history.json";

export type JsonValue = null | boolean | number | string | JsonValue[] | { [key: string]: JsonValue };

export interface UpdateInfo {
  version: string;
}

// The store commands of one file of the data directory.
export const storePluginFor = (path: string) => ({
  // The value under `key`, or null when absent.
  get: (key: string): Promise<JsonValue | null> => hostIpc().invoke<JsonValue | null>("plugin:store|get", { path, key }),
  // Sets the value and writes the file before resolving.
  set: (key: string, value: JsonValue): Promise<void> => hostIpc().invoke<void>("plugin:store|set", { path, key, value }),
  // Removes the key and writes the file before resolving.
  delete: (key: string): Promise<void> => hostIpc().invoke<void>("plugin:store|delete", { path, key }),
  // Removes every key and writes the file before resolving.
  clear: (): Promise<void> => hostIpc().invoke<void>("plugin:store|clear", { path }),
});


export const openerPlugin = {
  open: (url: string): Promise<void> => hostIpc().invoke<void>("plugin:opener|open", { url }),
};

export const notificationPlugin = {
  // A desktop notification, shown only while the window is not the active one;
  // activating it sends "notification-activated" with `target`.
  notify: (title: string, body: string, target: string): Promise<void> => hostIpc().invoke<void>("plugin:notification|notify", { title, body, target }),
};

export const updaterPlugin = {
  // The newer version when there is one, else null.
  check: (): Promise<UpdateInfo | null> => hostIpc().invoke<UpdateInfo | null>("plugin:updater|check", {}),
  // Downloads and installs the version that the last check found.
  downloadAndInstall: (): Promise<void> => hostIpc().invoke<void>("plugin:updater|download_and_install", {}),
};

export const processPlugin = {
  relaunch: (): Promise<void> => hostIpc().invoke<void>("plugin:process|relaunch", {}),
};
