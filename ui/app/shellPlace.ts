// The main window's place as the address holds it: "#settings" or
// "#settings/{section}" (or the query parameter `view`) for the settings view,
// "#chat/{projectId}" for a selected project, anything else for the main view.

export type ShellView = "main" | "settings";

export interface ShellPlace {
  view: ShellView;
  section: string | null;
  // Only a "#chat/…" address names one.
  projectId: string | null;
}

const kSettings = "settings";
const kChatPrefix = "chat/";

function decode(part: string): string {
  try {
    return decodeURIComponent(part);
  } catch {
    return part;
  }
}

export function readPlace(hash: string, search: string): ShellPlace {
  const fragment = hash.startsWith("#") ? hash.slice(1) : hash;
  if (fragment === kSettings || fragment.startsWith(`${kSettings}/`)) {
    const section = fragment.slice(kSettings.length + 1);
    return { view: "settings", section: section ? decode(section) : null, projectId: null };
  }
  const view = new URLSearchParams(search).get("view");
  if (view) return { view: "settings", section: view, projectId: null };
  if (fragment.startsWith(kChatPrefix)) {
    const id = decode(fragment.slice(kChatPrefix.length));
    return { view: "main", section: null, projectId: id || null };
  }
  return { view: "main", section: null, projectId: null };
}

export const settingsAddress = (section?: string | null): string => (section ? `#${kSettings}/${encodeURIComponent(section)}` : `#${kSettings}`);
export const chatAddress = (projectId: string): string => `#${kChatPrefix}${encodeURIComponent(projectId)}`;
